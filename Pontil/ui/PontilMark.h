#pragma once

#include "Pontil/ui/LinearGradient.h"
#include "Pontil/ui/VectorPath.h"

namespace pontil {

// The product's mark: two mirrored blades split by a narrow gap, crossed by
// a pair of opposed arrows. It scales to any square; the app, the widget and
// the share command all draw it from this one source.
class PontilMark {
  public:
    // The outline fitted into the largest square centred in `rect`: two closed
    // subpaths (right blade, then left blade) for the non-zero rule. An empty
    // rectangle gives points that all sit at its centre.
    static VectorPath path(const Rect& rect);

    // The mark's cyan fill, from its lower-left corner up its left blade.
    static const LinearGradient& gradient();
    // The gold of the tile behind the mark, top to bottom.
    static const LinearGradient& tile();

    // The mark's horizontal extent in unit coordinates of its square.
    static constexpr double minU = 0.20951;
    static constexpr double maxU = 0.79049;

    // The status-bar image is 10 wide and 16 high; the mark is fitted into the
    // 16 x 16 square at the top of `destination`, centred across it.
    static constexpr double menuBarWidth = 10;
    static constexpr double menuBarHeight = 16;
    static Rect menuBarSquare(const Rect& destination);
};

// The application glyph of side `size`: a rounded gold tile with the mark
// centred on it.
struct AppGlyph {
    static double cornerRadius(double size) { return 0.26 * size; }
    // The square the mark is fitted into, relative to the tile's top-left.
    static Rect markFrame(double size) {
        return {0.17 * size, 0.17 * size, 0.66 * size, 0.66 * size};
    }
};

}  // namespace pontil

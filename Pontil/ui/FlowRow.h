#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "Pontil/ui/VectorPath.h"

namespace pontil {

// Sets items side by side at their ideal sizes and wraps them onto further
// lines when the width runs out, such as the status chips under a device.
// Items are never shrunk or split: one wider than the width stands on a
// line of its own. Every line starts at the left edge and each item is
// centred vertically in its line. Nothing is kept between passes. Plain
// values; any thread.
class FlowRow {
  public:
    struct Size {
        double width = 0;
        double height = 0;
        friend bool operator==(const Size&, const Size&) = default;
    };
    struct Line {
        std::vector<size_t> indices;
        // The items' widths plus the spacing between neighbours.
        double width = 0;
        // The tallest item's height.
        double height = 0;
        friend bool operator==(const Line&, const Line&) = default;
    };

    FlowRow(double spacing, double lineSpacing) : spacing_(spacing), lineSpacing_(lineSpacing) {}

    // Breaks the items into lines no wider than `maxWidth` where they can
    // be. An item that ends exactly at the width still fits; a width that is
    // not a number fits nothing after an item.
    std::vector<Line> lines(const std::vector<Size>& ideal, double maxWidth) const;

    // The size the items need: the widest line (which may be narrower than
    // the proposal, or wider for an oversized item) by the lines' heights and
    // the gaps between them. No proposed width puts everything on one line.
    Size sizeThatFits(const std::vector<Size>& ideal, std::optional<double> proposedWidth) const;

    // Each item's frame inside `bounds`, in item order, lines broken at the
    // bounds' width.
    std::vector<Rect> place(const std::vector<Size>& ideal, const Rect& bounds) const;

  private:
    double spacing_;
    double lineSpacing_;
};

}  // namespace pontil

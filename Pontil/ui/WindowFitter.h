#pragma once

#include <optional>

#include "Pontil/ui/VectorPath.h"

namespace pontil {

// Makes a window follow its content's height, such as the panel growing and
// shrinking with the cards it shows: the window keeps its left edge, width
// and top edge, and only its bottom edge moves. Plain values; any thread.
struct WindowFitter {
    // A change this small is rounding, not a new layout.
    static constexpr double kTolerance = 0.5;

    // The window's new content rectangle (y down) for the content's laid-out
    // height; none when it stays as it is: the height is not greater than 0
    // (content not laid out yet) or within the tolerance of the current one.
    static std::optional<Rect> fit(const Rect& content, double height);
};

}  // namespace pontil

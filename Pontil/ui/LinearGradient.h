#pragma once

#include <vector>

#include "Pontil/ui/Rgba.h"
#include "Pontil/ui/VectorPath.h"

namespace pontil {

// A linear gradient whose end points are unit coordinates of the frame it
// fills: (0, 0) is the top-left corner, (1, 1) the bottom-right one.
struct LinearGradient {
    struct Stop {
        Rgba color;
        double location = 0;
        friend bool operator==(const Stop&, const Stop&) = default;
    };
    std::vector<Stop> stops;
    Point start;
    Point end;

    // The end points placed in a frame.
    Point startIn(const Rect& frame) const {
        return {frame.x + start.x * frame.width, frame.y + start.y * frame.height};
    }
    Point endIn(const Rect& frame) const {
        return {frame.x + end.x * frame.width, frame.y + end.y * frame.height};
    }
    friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

}  // namespace pontil

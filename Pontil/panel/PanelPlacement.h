#pragma once

#include <optional>

#include "Pontil/ui/VectorPath.h"

namespace pontil {

// Where the panel window opens: hanging under the tray icon when the host
// tells where the icon is, else at the pointer; above it instead when the
// icon (or pointer) is in the lower half of the work area, as on a bottom
// panel; always inside the work area. Plain values; any thread.
struct PanelPlacement {
    static constexpr double kWidth = 360;
    // Between the icon (or pointer) and the panel, and from the work area's
    // edges.
    static constexpr double kGap = 4;

    // The window's top-left corner for a panel of `height`.
    static Point origin(const std::optional<Rect>& icon, Point pointer, const Rect& workArea,
                        double height, double width = kWidth);
};

}  // namespace pontil

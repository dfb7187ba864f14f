#include "Pontil/panel/PanelPlacement.h"

#include <algorithm>

namespace pontil {

namespace {

// Clamps [start, start + length) into [low, high), the start winning when
// the length does not fit.
double clampSpan(double start, double length, double low, double high) {
    return std::max(low, std::min(start, high - length));
}

}  // namespace

Point PanelPlacement::origin(const std::optional<Rect>& icon, Point pointer, const Rect& workArea,
                             double height, double width) {
    // An icon the host places outside every screen (0 x 0 at the origin, as
    // some XEmbed trays report) tells nothing.
    const bool known = icon && icon->width > 0 && icon->height > 0;
    const Rect anchor = known ? *icon : Rect{pointer.x, pointer.y, 0, 0};
    const bool below = anchor.midY() < workArea.midY();
    double x = anchor.midX() - width / 2;
    double y = below ? anchor.maxY() + kGap : anchor.minY() - kGap - height;
    x = clampSpan(x, width, workArea.minX() + kGap, workArea.maxX() - kGap);
    y = clampSpan(y, height, workArea.minY() + kGap, workArea.maxY() - kGap);
    return {x, y};
}

}  // namespace pontil

#pragma once

#include <vector>

#include "Pontil/platform/SystemInput.h"

namespace pontil {

// The rectangle of the whole desktop, the union of the active monitors, in
// root-window pixels (y downwards); maxX and maxY are the last pixel inside.
// The edge crossing and the injection measure against it.
struct DesktopBounds {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;

    // The union of `monitors`; the whole screen when there are none.
    static DesktopBounds of(const std::vector<SystemInput::Rect>& monitors,
                            const SystemInput::Rect& screen);
    // The desktop as it is now.
    static DesktopBounds current(SystemInput& system);
    // The main display: the primary monitor, else the whole screen.
    static SystemInput::Rect mainDisplay(SystemInput& system);

    friend bool operator==(const DesktopBounds&, const DesktopBounds&) = default;
};

}  // namespace pontil

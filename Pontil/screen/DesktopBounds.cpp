#include "Pontil/screen/DesktopBounds.h"

#include <algorithm>

namespace pontil {

DesktopBounds DesktopBounds::of(const std::vector<SystemInput::Rect>& monitors,
                                const SystemInput::Rect& screen) {
    bool any = false;
    double left = 0, top = 0, right = 0, bottom = 0;
    for (const auto& m : monitors) {
        if (m.width <= 0 || m.height <= 0) continue;
        if (!any) {
            left = m.x, top = m.y, right = m.x + m.width, bottom = m.y + m.height;
            any = true;
            continue;
        }
        left = std::min(left, m.x);
        top = std::min(top, m.y);
        right = std::max(right, m.x + m.width);
        bottom = std::max(bottom, m.y + m.height);
    }
    if (!any) {
        left = screen.x;
        top = screen.y;
        right = screen.x + screen.width;
        bottom = screen.y + screen.height;
    }
    return {left, top, right - 1, bottom - 1};
}

DesktopBounds DesktopBounds::current(SystemInput& system) {
    return of(system.monitors(), system.screen());
}

SystemInput::Rect DesktopBounds::mainDisplay(SystemInput& system) {
    for (const auto& m : system.monitors())
        if (m.width > 0 && m.height > 0) return m;
    return system.screen();
}

}  // namespace pontil

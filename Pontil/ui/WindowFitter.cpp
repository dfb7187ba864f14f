#include "Pontil/ui/WindowFitter.h"

#include <cmath>

namespace pontil {

std::optional<Rect> WindowFitter::fit(const Rect& content, double height) {
    if (!(height > 0)) return std::nullopt;
    if (!(std::abs(content.height - height) > kTolerance)) return std::nullopt;
    return Rect{content.x, content.y, content.width, height};
}

}  // namespace pontil

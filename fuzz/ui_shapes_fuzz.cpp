// Shapes the views draw take sizes and radii from layout bindings, which can
// be anything: zero, negative, huge, NaN. Whatever they are, a surface or the
// mark must stay inside the frame it is given, and icon names must only ever
// match themselves.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Pontil/ui/Lucide.h"
#include "Pontil/ui/PontilMark.h"
#include "Pontil/ui/VectorPath.h"

namespace {

double take(const uint8_t*& data, size_t& size) {
    double v = 0;
    if (size >= sizeof v) {
        std::memcpy(&v, data, sizeof v);
        data += sizeof v;
        size -= sizeof v;
    }
    return v;
}

bool usable(double v) {
    return std::isfinite(v) && std::abs(v) < 1e9;
}

void check(bool ok) {
    if (!ok) std::abort();
}

// Every drawn point lies in [x0, x1] x [y0, y1], give or take rounding.
void expectInside(const pontil::Rect& b, double x0, double y0, double x1, double y1) {
    const double slack = 1e-9 * (1 + std::abs(x0) + std::abs(x1) + std::abs(y0) + std::abs(y1));
    check(b.minX() >= x0 - slack && b.maxX() <= x1 + slack);
    check(b.minY() >= y0 - slack && b.maxY() <= y1 + slack);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto icon = pontil::Lucide::fromRawValue(text)) check(icon->rawValue() == text);

    const pontil::Rect rect{take(data, size), take(data, size), take(data, size), take(data, size)};
    const double radius = take(data, size);
    if (!usable(rect.x) || !usable(rect.y) || !usable(rect.width) || !usable(rect.height)) return 0;

    const double w = std::max(0.0, rect.width), h = std::max(0.0, rect.height);
    const pontil::VectorPath surface = pontil::VectorPath::continuousRoundedRect(rect, radius);
    check(surface.subpathCount() == 1);
    expectInside(surface.bounds(), rect.x, rect.y, rect.x + w, rect.y + h);

    const pontil::VectorPath mark = pontil::PontilMark::path(rect);
    check(mark.subpathCount() == 2);
    const double side = std::max(0.0, std::min(rect.width, rect.height));
    expectInside(mark.bounds(), rect.midX() - side / 2, rect.midY() - side / 2,
                 rect.midX() + side / 2, rect.midY() + side / 2);
    return 0;
}

#include "Pontil/ui/DeviceArt.h"

#include <algorithm>

namespace pontil {

DeviceArt::Type DeviceArt::type(std::string_view raw) {
    if (raw == "laptop") return Type::laptop;
    if (raw == "phone") return Type::phone;
    if (raw == "tablet") return Type::tablet;
    if (raw == "tv") return Type::tv;
    return Type::desktop;
}

DeviceArt::Choice DeviceArt::choose(Type type, double w) {
    switch (type) {
        case Type::laptop:
            return {Drawing::laptop, 1.7 * w};
        case Type::phone:
            return {Drawing::phone, w};
        case Type::tablet:
            return {Drawing::phone, 1.4 * w};
        case Type::tv:
            return {Drawing::tv, 1.9 * w};
        case Type::desktop:
            break;
    }
    return {Drawing::desktop, 1.7 * w};
}

DeviceArt::Geometry DeviceArt::geometry(Drawing drawing, double w) {
    auto atLeastEdge = [](double v) { return std::max(v, kMinimumEdge); };
    Geometry g;
    switch (drawing) {
        case Drawing::phone:
            g.body = {w, 1.72 * w};
            g.bodyRadius = 0.25 * w;
            g.screenMargin = atLeastEdge(0.07 * w);
            g.screenRadius = 0.25 * w - g.screenMargin;
            break;
        case Drawing::laptop:
            g.body = {w, 0.65 * w};
            g.bodyRadius = 0.075 * w;
            g.screenMargin = atLeastEdge(0.04 * w);
            g.screenRadius = 0.04 * w;
            g.foot = {1.15 * w, atLeastEdge(0.075 * w)};
            break;
        case Drawing::desktop:
            g.body = {w, 0.62 * w};
            g.bodyRadius = 0.06 * w;
            g.screenMargin = atLeastEdge(0.04 * w);
            g.screenRadius = 0.03 * w;
            g.neck = {0.12 * w, 0.12 * w};
            g.foot = {0.42 * w, atLeastEdge(0.06 * w)};
            break;
        case Drawing::tv:
            g.body = {w, 0.58 * w};
            g.bodyRadius = 0.04 * w;
            g.screenMargin = atLeastEdge(0.025 * w);
            g.screenRadius = 0.025 * w;
            g.neck = {0.08 * w, 0.06 * w};
            g.foot = {0.36 * w, atLeastEdge(0.03 * w)};
            break;
    }
    g.overall = {std::max({g.body.width, g.neck.width, g.foot.width}),
                 g.body.height + g.neck.height + g.foot.height};
    return g;
}

}  // namespace pontil

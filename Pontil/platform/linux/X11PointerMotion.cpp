#include "Pontil/platform/linux/X11PointerMotion.h"

#include <X11/extensions/XInput2.h>

namespace pontil {

X11PointerMotion::Axes X11PointerMotion::axesOf(const XIDeviceInfo& device) {
    Axes axes;
    for (int i = 0; i < device.num_classes; ++i) {
        if (device.classes[i]->type != XIValuatorClass) continue;
        const auto* valuator = reinterpret_cast<const XIValuatorClassInfo*>(device.classes[i]);
        Axis axis{valuator->mode == XIModeAbsolute, valuator->min, valuator->max};
        if (valuator->number == 0) axes.x = axis;
        if (valuator->number == 1) axes.y = axis;
    }
    return axes;
}

std::pair<double, double> X11PointerMotion::motion(const XIRawEvent& raw, double width,
                                                   double height) {
    std::optional<double> x, y;
    const double* value = raw.valuators.values;
    for (int number = 0; number < raw.valuators.mask_len * 8; ++number) {
        if (!XIMaskIsSet(raw.valuators.mask, number)) continue;
        if (number == 0) x = *value;
        if (number == 1) y = *value;
        ++value;
    }
    if (!x && !y) return {0, 0};

    auto known = axes_.find(raw.sourceid);
    if (known == axes_.end()) {
        auto described = describe_ ? describe_(raw.sourceid) : std::nullopt;
        known = axes_.emplace(raw.sourceid, described.value_or(Axes{})).first;
    }
    auto& last = last_[raw.sourceid];
    auto moved = [](const Axis& axis, std::optional<double> now, std::optional<double>& before,
                    double extent) -> double {
        if (!now) return 0;
        if (!axis.absolute) return *now;
        // The first position of a device says nothing of a movement.
        const double distance = before ? *now - *before : 0;
        before = now;
        if (axis.max <= axis.min) return distance;
        return distance * extent / (axis.max - axis.min + 1);
    };
    return {moved(known->second.x, x, last.first, width),
            moved(known->second.y, y, last.second, height)};
}

void X11PointerMotion::forget() {
    axes_.clear();
    last_.clear();
}

}  // namespace pontil

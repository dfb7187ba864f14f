#include "PontilWidget/BatteryTimeline.h"

namespace pontil {

// Compiled into the widget program only: the application never shows it.
const WidgetSnapshot& WidgetSnapshot::preview() {
    static const WidgetSnapshot sample{{{"1", "Pixel 9", false, 82, true, false, true},
                                        {"2", "Galaxy Tab", true, 41, false, false, true},
                                        {"3", "TECNO", false, 12, false, true, false}}};
    return sample;
}

BatteryEntry BatteryTimeline::placeholder() const {
    return {now_(), WidgetSnapshot::preview()};
}

BatteryEntry BatteryTimeline::snapshot(bool isPreview) const {
    auto loaded = load_();
    auto date = now_();
    if (isPreview && loaded.phones.empty()) return {date, WidgetSnapshot::preview()};
    return {date, std::move(loaded)};
}

BatteryTimeline::Timeline BatteryTimeline::timeline() const {
    auto loaded = load_();
    return {{{now_(), std::move(loaded)}}, Reload::never};
}

}  // namespace pontil

#include "PontilWidget/BatteryWidgetLayout.h"

namespace pontil {

BatteryWidgetLayout BatteryWidgetLayout::of(const WidgetSnapshot& snapshot, WidgetFamily family) {
    BatteryWidgetLayout layout;
    const auto& phones = snapshot.phones;
    if (phones.empty()) return layout;
    if (family == WidgetFamily::small) {
        layout.view = View::small;
        layout.phones = {phones.front()};
        return layout;
    }
    layout.view = View::medium;
    layout.phones.assign(phones.begin(),
                         phones.begin() + std::ptrdiff_t(std::min(phones.size(), kMediumRows)));
    return layout;
}

std::optional<WidgetOptions> WidgetOptions::parse(const std::vector<std::string>& arguments,
                                                  std::string* error) {
    WidgetOptions options;
    auto fail = [&](std::string why) -> std::optional<WidgetOptions> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        bool last = i + 1 == arguments.size();
        if (argument == "--gallery") {
            options.gallery = true;
        } else if (argument == "--family") {
            if (last) return fail("--family needs small or medium");
            const auto& family = arguments[++i];
            if (family == "small")
                options.family = WidgetFamily::small;
            else if (family == "medium")
                options.family = WidgetFamily::medium;
            else
                return fail("unknown family \"" + family + "\"");
        } else if (argument == "--png") {
            if (last || arguments[i + 1].empty()) return fail("--png needs a file");
            options.png = arguments[++i];
        } else {
            return fail("unknown argument \"" + argument + "\"");
        }
    }
    return options;
}

}  // namespace pontil

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Pontil/services/WidgetSnapshot.h"

namespace pontil {

// The two sizes the widget comes in.
enum class WidgetFamily { small, medium };

// Which view draws a snapshot in a family, with which phones, and the
// widget's fixed sizes and texts. Plain values; any thread.
struct BatteryWidgetLayout {
    enum class View { noPhone, small, medium };

    View view = View::noPhone;
    // What the view draws, in snapshot order: the first phone for the small
    // view, at most the first three for the medium one.
    std::vector<WidgetSnapshot::Phone> phones;

    static BatteryWidgetLayout of(const WidgetSnapshot& snapshot, WidgetFamily family);

    static constexpr size_t kMediumRows = 3;
    // The window's size in each family, and the content's inset from its
    // edges.
    static constexpr int width(WidgetFamily family) {
        return family == WidgetFamily::small ? 170 : 364;
    }
    static constexpr int kHeight = 170;
    static constexpr int kInset = 14;

    static constexpr std::string_view kTitle = "Pontil";
    static constexpr std::string_view kNoPhone = "No phone yet";
    static constexpr std::string_view kNoPhoneHint = "Pair one in Pontil";
};

// The widget program's command line: `--family small|medium` (small by
// default), `--gallery` (the gallery's rule: the sample instead of an empty
// list) and `--png FILE` (render once and end).
struct WidgetOptions {
    WidgetFamily family = WidgetFamily::small;
    bool gallery = false;
    std::string png;

    // Nothing, with `error` set, for an unknown or incomplete argument.
    static std::optional<WidgetOptions> parse(const std::vector<std::string>& arguments,
                                              std::string* error = nullptr);
    static constexpr std::string_view kUsage =
        "Usage: pontil-widget [--family small|medium] [--gallery] [--png FILE]\n"
        "Shows your phones' battery, from Pontil, on the desktop.\n";
};

}  // namespace pontil

#include <gtest/gtest.h>

#include "PontilWidget/BatteryStyle.h"
#include "PontilWidget/BatteryWidgetLayout.h"

namespace pontil {
namespace battery_widget_tests {
namespace {

using Phone = WidgetSnapshot::Phone;
using View = BatteryWidgetLayout::View;
using Tint = BatteryStyle::Tint;
using TextTint = BatteryStyle::TextTint;

Phone phone(std::string name, std::optional<int64_t> charge = 50, bool charging = false,
            bool low = false, bool connected = true, bool tablet = false) {
    return {name, name, tablet, charge, charging, low, connected};
}

std::vector<std::string> names(const BatteryWidgetLayout& layout) {
    std::vector<std::string> out;
    for (const auto& p : layout.phones) out.push_back(p.name);
    return out;
}

TEST(BatteryWidgetLayout, ChoosesTheViewAndItsPhonesByFamily) {
    const WidgetSnapshot five{{phone("A"), phone("B"), phone("C"), phone("D"), phone("E")}};
    const WidgetSnapshot one{{phone("A")}};
    struct Case {
        const char* name;
        WidgetSnapshot snapshot;
        WidgetFamily family;
        View view;
        std::vector<std::string> phones;
    } cases[] = {
        {"no phone, small", {}, WidgetFamily::small, View::noPhone, {}},
        {"no phone, medium", {}, WidgetFamily::medium, View::noPhone, {}},
        {"small shows the first of five", five, WidgetFamily::small, View::small, {"A"}},
        {"medium shows the first three of five",
         five,
         WidgetFamily::medium,
         View::medium,
         {"A", "B", "C"}},
        {"medium with one phone", one, WidgetFamily::medium, View::medium, {"A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto layout = BatteryWidgetLayout::of(c.snapshot, c.family);
        EXPECT_EQ(layout.view, c.view);
        EXPECT_EQ(names(layout), c.phones);
    }
    EXPECT_EQ(BatteryWidgetLayout::kTitle, "Pontil");
    EXPECT_EQ(BatteryWidgetLayout::kNoPhone, "No phone yet");
    EXPECT_EQ(BatteryWidgetLayout::kNoPhoneHint, "Pair one in Pontil");
}

TEST(BatteryWidgetStyle, StatusTestsNotConnectedThenChargingThenLow) {
    struct Case {
        Phone phone;
        const char* status;
    } cases[] = {
        {phone("out of reach, low and charging", 5, true, true, false), "Not connected"},
        {phone("out of reach", 80, false, false, false), "Not connected"},
        {phone("charging and low", 5, true, true), "Charging"},
        {phone("low", 5, false, true), "Battery low"},
        {phone("ordinary", 60), "Connected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phone.name);
        EXPECT_EQ(BatteryStyle::status(c.phone), c.status);
    }
}

TEST(BatteryWidgetStyle, ColoursFollowChargingAndLowWhetherConnectedOrNot) {
    struct Case {
        Phone phone;
        Tint ring;
        TextTint text;
    } cases[] = {
        {phone("charging and low", 5, true, true), Tint::charging, TextTint::charging},
        {phone("low, not charging", 5, false, true), Tint::low, TextTint::low},
        {phone("charging, not low", 70, true, false), Tint::charging, TextTint::primary},
        {phone("ordinary", 70), Tint::gold, TextTint::primary},
        {phone("low, out of reach", 5, false, true, false), Tint::low, TextTint::low},
        {phone("charging, out of reach", 5, true, true, false), Tint::charging, TextTint::charging},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phone.name);
        EXPECT_EQ(BatteryStyle::color(c.phone), c.ring);
        EXPECT_EQ(BatteryStyle::chargeTextTint(c.phone), c.text);
    }
    EXPECT_EQ(BatteryStyle::chargingGreen, (Rgba{79, 212, 153}));  // 0.31 0.83 0.60
    EXPECT_EQ(BatteryStyle::lowRed, (Rgba{255, 92, 84}));          // 1.0 0.36 0.33
}

TEST(BatteryWidgetStyle, ChargeFillsAndTextsIncludingTheEdges) {
    struct Case {
        std::optional<int64_t> charge;
        double fraction;
        const char* number;
        const char* percent;
        const char* row;
    } cases[] = {
        {std::nullopt, 0, "\u2013", "", "\u2013"},
        {0, 0, "0", "%", "0%"},
        {-3, 0, "-3", "%", "-3%"},
        {82, 0.82, "82", "%", "82%"},
        {100, 1, "100", "%", "100%"},
        {150, 1, "150", "%", "150%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charge ? std::to_string(*c.charge) : "unknown");
        auto p = phone("p", c.charge);
        EXPECT_DOUBLE_EQ(BatteryStyle::fraction(p), c.fraction);
        EXPECT_EQ(BatteryStyle::ringNumber(p), c.number);
        EXPECT_EQ(BatteryStyle::ringPercent(p), c.percent);
        EXPECT_EQ(BatteryStyle::chargeText(p), c.row);
    }
}

TEST(BatteryWidgetStyle, OutOfReachFadesAndATabletHasItsOwnIcon) {
    EXPECT_EQ(BatteryStyle::faded(phone("here")), 1);
    EXPECT_EQ(BatteryStyle::rowFaded(phone("here")), 1);
    EXPECT_EQ(BatteryStyle::faded(phone("gone", 5, true, true, false)), 0.6);
    EXPECT_EQ(BatteryStyle::rowFaded(phone("gone", 5, true, true, false)), 0.55);
    EXPECT_EQ(BatteryStyle::rowIcon(phone("tab", 50, false, false, true, true)), Lucide::tablet);
    EXPECT_EQ(BatteryStyle::rowIcon(phone("phone")), Lucide::smartphone);
}

TEST(BatteryWidgetOptions, ReadsFamilyGalleryAndRender) {
    struct Case {
        std::vector<std::string> arguments;
        bool ok;
        WidgetFamily family;
        bool gallery;
        std::string png;
    } cases[] = {
        {{}, true, WidgetFamily::small, false, ""},
        {{"--family", "medium", "--gallery"}, true, WidgetFamily::medium, true, ""},
        {{"--png", "out.png", "--family", "small"}, true, WidgetFamily::small, false, "out.png"},
        {{"--family", "large"}, false, {}, false, ""},
        {{"--family"}, false, {}, false, ""},
        {{"--png"}, false, {}, false, ""},
        {{"extra"}, false, {}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        std::string error;
        auto options = WidgetOptions::parse(c.arguments, &error);
        ASSERT_EQ(bool(options), c.ok) << error;
        if (!options) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(options->family, c.family);
        EXPECT_EQ(options->gallery, c.gallery);
        EXPECT_EQ(options->png, c.png);
    }
}

}  // namespace
}  // namespace battery_widget_tests
}  // namespace pontil

#include <gtest/gtest.h>

#include "Pontil/ui/BatteryRing.h"

namespace pontil {
namespace {

TEST(BatteryRing, ChargeGivesFillColourTextAndLabel) {
    using Level = BatteryRing::Level;
    struct Case {
        std::optional<int64_t> charge;
        bool charging;
        double fraction;
        Level level;
        const char* text;
        const char* label;
    };
    const Case cases[] = {
        {std::nullopt, false, 0, Level::ok, "\u2013", "Battery unknown"},
        {std::nullopt, true, 0, Level::ok, "\u2013", "Battery unknown"},
        {0, false, 0, Level::warn, "0%", "Battery 0 percent"},
        {1, false, 0.01, Level::warn, "1%", "Battery 1 percent"},
        {15, false, 0.15, Level::warn, "15%", "Battery 15 percent"},
        {16, false, 0.16, Level::ok, "16%", "Battery 16 percent"},
        {15, true, 0.15, Level::ok, "15%", "Battery 15 percent, charging"},
        {100, false, 1, Level::ok, "100%", "Battery 100 percent"},
        // Out of range: the ring is clamped, the number is not.
        {120, false, 1, Level::ok, "120%", "Battery 120 percent"},
        {-5, false, 0, Level::warn, "-5%", "Battery -5 percent"},
    };
    for (const Case& c : cases) {
        const std::string at =
            (c.charge ? std::to_string(*c.charge) : "unknown") + (c.charging ? " charging" : "");
        EXPECT_DOUBLE_EQ(BatteryRing::fraction(c.charge), c.fraction) << at;
        EXPECT_EQ(BatteryRing::level(c.charge, c.charging), c.level) << at;
        EXPECT_EQ(BatteryRing::text(c.charge), c.text) << at;
        EXPECT_EQ(BatteryRing::label(c.charge, c.charging), c.label) << at;
    }
}

}  // namespace
}  // namespace pontil

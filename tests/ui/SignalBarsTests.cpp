#include <gtest/gtest.h>

#include "Pontil/ui/SignalBars.h"

namespace pontil {
namespace {

TEST(SignalBars, StrengthLightsBarsAndNamesTheSignal) {
    struct Case {
        int64_t strength;
        int lit;
        const char* plain;   // label without a generation
        const char* with4G;  // label on a 4G network
    };
    const Case cases[] = {
        {-1, 0, "No signal", "No signal"},
        {0, 0, "No signal", "No signal"},
        {1, 1, "1 of 4 bars", "4G, 1 of 4 bars"},
        {2, 2, "2 of 4 bars", "4G, 2 of 4 bars"},
        {3, 3, "3 of 4 bars", "4G, 3 of 4 bars"},
        {4, 4, "4 of 4 bars", "4G, 4 of 4 bars"},
        // More than a phone reports: all four lit, the number read as given.
        {5, 4, "5 of 4 bars", "4G, 5 of 4 bars"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SignalBars::litCount(c.strength), c.lit) << c.strength;
        for (int bar = 1; bar <= SignalBars::kBars; ++bar)
            EXPECT_EQ(SignalBars::lit(bar, c.strength), bar <= c.lit)
                << c.strength << " bar " << bar;
        EXPECT_EQ(SignalBars::label(c.strength, ""), c.plain) << c.strength;
        EXPECT_EQ(SignalBars::label(c.strength, "4G"), c.with4G) << c.strength;
    }
}

TEST(SignalBars, BarsRiseByQuartersOfTheHeight) {
    const double heights[] = {4, 8, 12, 16};
    for (int bar = 1; bar <= SignalBars::kBars; ++bar)
        EXPECT_DOUBLE_EQ(SignalBars::barHeight(bar, 16), heights[bar - 1]) << bar;
}

}  // namespace
}  // namespace pontil

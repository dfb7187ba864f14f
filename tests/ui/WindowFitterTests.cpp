#include <gtest/gtest.h>

#include <limits>

#include "Pontil/ui/WindowFitter.h"

namespace pontil {
namespace {

TEST(WindowFitter, FollowsTheContentHeightKeepingTheTopEdge) {
    const Rect window{100, 50, 360, 400};
    struct Case {
        double height;
        std::optional<Rect> fitted;
    };
    const Case cases[] = {
        {440, Rect{100, 50, 360, 440}},  // grown by 40: only the bottom moves
        {300, Rect{100, 50, 360, 300}},
        {400.5, std::nullopt},  // within the tolerance either way
        {399.5, std::nullopt},
        {400.6, Rect{100, 50, 360, 400.6}},
        {399.4, Rect{100, 50, 360, 399.4}},
        {0, std::nullopt},  // not laid out yet
        {-10, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {0.25, Rect{100, 50, 360, 0.25}},  // no lower bound above 0
        {5000, Rect{100, 50, 360, 5000}},  // and no upper one
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowFitter::fit(window, c.height), c.fitted) << c.height;
}

}  // namespace
}  // namespace pontil

// The desktop as the union of the active monitors, in the layouts a
// desktop has: one monitor, side by side, stacked, left of the primary.
#include <gtest/gtest.h>

#include "Pontil/platform/fake/FakeSystemInput.h"
#include "Pontil/screen/DesktopBounds.h"

namespace pontil {
namespace {

using Rect = SystemInput::Rect;

TEST(DesktopBounds, UnionOfTheMonitors) {
    const Rect root{0, 0, 3200, 2160};
    struct Case {
        const char* layout;
        std::vector<Rect> monitors;
        DesktopBounds expected;
    } cases[] = {
        {"one", {{0, 0, 1920, 1080}}, {0, 0, 1919, 1079}},
        {"side by side", {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}, {0, 0, 3199, 1079}},
        {"stacked", {{0, 0, 1920, 1080}, {0, 1080, 1920, 1080}}, {0, 0, 1919, 2159}},
        {"left of the primary",
         {{0, 0, 1920, 1080}, {-1280, 200, 1280, 1024}},
         {-1280, 0, 1919, 1223}},
        {"an empty monitor is no monitor", {{0, 0, 0, 0}, {0, 0, 1920, 1080}}, {0, 0, 1919, 1079}},
        {"none: the root", {}, {0, 0, 3199, 2159}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopBounds::of(c.monitors, root), c.expected) << c.layout;
}

TEST(DesktopBounds, MainDisplayIsThePrimaryElseTheRoot) {
    FakeSystemInput system;
    system.displays = {{1920, 0, 1280, 1024}, {0, 0, 1920, 1080}};
    EXPECT_EQ(DesktopBounds::mainDisplay(system), (Rect{1920, 0, 1280, 1024}));
    system.displays.clear();
    system.root = {0, 0, 800, 600};
    EXPECT_EQ(DesktopBounds::mainDisplay(system), (Rect{0, 0, 800, 600}));
}

}  // namespace
}  // namespace pontil

#include <gtest/gtest.h>

#include "Pontil/panel/PanelPlacement.h"

namespace pontil {
namespace {

const Rect kArea{0, 30, 1920, 1050};  // under a 30-pixel top bar

struct PlaceCase {
    const char* name;
    std::optional<Rect> icon;
    Point pointer;
    double height;
    Point expected;
};

class MenuPanelPlacement : public testing::TestWithParam<PlaceCase> {};

TEST_P(MenuPanelPlacement, Origin) {
    const auto& c = GetParam();
    EXPECT_EQ(PanelPlacement::origin(c.icon, c.pointer, kArea, c.height), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    MenuPanel, MenuPanelPlacement,
    testing::Values(
        // Centred under an icon in the top bar.
        PlaceCase{"underIcon", Rect{1000, 5, 20, 20}, {0, 0}, 400, {830, 34}},
        PlaceCase{"underIconInTheArea", Rect{1000, 40, 20, 20}, {0, 0}, 400, {830, 64}},
        // The icon at the right edge: the panel stays inside.
        PlaceCase{"clampedRight", Rect{1890, 5, 20, 20}, {0, 0}, 400, {1556, 34}},
        PlaceCase{"clampedLeft", Rect{2, 5, 20, 20}, {0, 0}, 400, {4, 34}},
        // A bottom panel: the panel opens above the icon.
        PlaceCase{"aboveBottomIcon", Rect{1800, 1060, 20, 20}, {0, 0}, 300, {1556, 756}},
        // No geometry from the host: the pointer stands in for the icon.
        PlaceCase{"atPointer", std::nullopt, {500, 100}, 400, {320, 104}},
        PlaceCase{"emptyIconMeansPointer", Rect{0, 0, 0, 0}, {500, 100}, 400, {320, 104}},
        // Taller than the room below: pushed up, never above the work area.
        PlaceCase{"tooTall", Rect{1000, 5, 20, 20}, {0, 0}, 2000, {830, 34}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pontil

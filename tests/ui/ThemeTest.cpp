#include <gtest/gtest.h>

#include "Pontil/ui/Theme.h"

namespace pontil {
namespace {

using A = Theme::Appearance;

TEST(Theme, DynamicColoursInBothAppearances) {
    struct Case {
        const char* name;
        const Theme::Dynamic& color;
        uint32_t light, dark;
        double darkAlpha;
    };
    const Case cases[] = {
        {"accent", Theme::accent, 0x0086C9, 0x3CC8FF, 1.0},
        {"accentStrong", Theme::accentStrong, 0x005F8F, 0xA6E4FF, 1.0},
        {"onAccent", Theme::onAccent, 0xFFFFFF, 0x002A3D, 1.0},
        {"tint", Theme::tint, 0xE3F6FF, 0x3CC8FF, 0.16},
        {"ok", Theme::ok, 0x127A4E, 0x4FD39A, 1.0},
        {"okTint", Theme::okTint, 0xE3F5EC, 0x4FD39A, 0.14},
        {"warn", Theme::warn, 0x9A5B00, 0xFFC46B, 1.0},
        {"panel", Theme::panel, 0xF8F6F1, 0x1E1D1A, 1.0},
        {"card", Theme::card, 0xFFFFFF, 0x2A2925, 1.0},
        {"thumb", Theme::thumb, 0xEFEFF3, 0x34343A, 1.0},
        {"track", Theme::track, 0xE6E6EB, 0xFFFFFF, 0.10},
        {"device", Theme::device, 0x1C1C20, 0x3A3A40, 1.0},
        {"screen", Theme::screen, 0xE3F6FF, 0x3CC8FF, 0.22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The light value is always opaque; only the dark one is translucent.
        EXPECT_EQ(c.color.resolve(A::light), Rgba::fromHex(c.light, 1.0));
        EXPECT_EQ(c.color.resolve(A::dark), Rgba::fromHex(c.dark, c.darkAlpha));
    }
}

TEST(Theme, TintAndCardResolveToTheirComponents) {
    EXPECT_EQ(Theme::tint.resolve(A::dark), (Rgba{0x3C, 0xC8, 0xFF, 0.16}));
    EXPECT_EQ(Theme::card.resolve(A::dark), (Rgba{0x2A, 0x29, 0x25, 1.0}));
    EXPECT_EQ(Theme::tint.resolve(A::light), (Rgba{0xE3, 0xF6, 0xFF, 1.0}));
    EXPECT_EQ(Theme::card.resolve(A::light), (Rgba{0xFF, 0xFF, 0xFF, 1.0}));
}

TEST(Theme, BorderAndDashAreThePrimaryForegroundFaded) {
    EXPECT_EQ(Theme::border(A::light), (Rgba{0, 0, 0, 0.08}));
    EXPECT_EQ(Theme::border(A::dark), (Rgba{255, 255, 255, 0.08}));
    EXPECT_EQ(Theme::dash(A::light), (Rgba{0, 0, 0, 0.18}));
    EXPECT_EQ(Theme::dash(A::dark), (Rgba{255, 255, 255, 0.18}));
}

TEST(Theme, GoldIsOneFixedDiagonalGradient) {
    const LinearGradient& g = Theme::gold();
    ASSERT_EQ(g.stops.size(), 2u);
    EXPECT_EQ(g.stops[0].color, (Rgba{246, 193, 1, 1}));
    EXPECT_EQ(g.stops[1].color, (Rgba{187, 140, 1, 1}));
    EXPECT_EQ(g.start, (Point{0, 0}));  // top-leading
    EXPECT_EQ(g.end, (Point{1, 1}));    // bottom-trailing
    EXPECT_EQ(&Theme::gold(), &g);
}

// Without the desktop's own theme saying dark.
TEST(Theme, OnlyADarkPreferenceGivesTheDarkAppearance) {
    EXPECT_EQ(Theme::appearanceForColorScheme(1u), A::dark);
    for (std::optional<uint32_t> scheme :
         {std::optional<uint32_t>{}, std::optional<uint32_t>{0u}, std::optional<uint32_t>{2u},
          std::optional<uint32_t>{3u}, std::optional<uint32_t>{0xFFFFFFFFu}}) {
        EXPECT_EQ(Theme::appearanceForColorScheme(scheme), A::light);
    }
}

}  // namespace
}  // namespace pontil

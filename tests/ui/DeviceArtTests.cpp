#include <gtest/gtest.h>

#include "Pontil/ui/DeviceArt.h"

namespace pontil {
namespace {

using Drawing = DeviceArt::Drawing;
using Type = DeviceArt::Type;

TEST(DeviceArt, EachTypeGetsItsPictureScaledFromTheBaseWidth) {
    struct Case {
        const char* raw;
        Drawing drawing;
        double width;  // at a base width of 40
    };
    const Case cases[] = {
        {"desktop", Drawing::desktop, 68},
        {"laptop", Drawing::laptop, 68},
        {"phone", Drawing::phone, 40},
        {"tablet", Drawing::phone, 56},
        {"tv", Drawing::tv, 76},
        // Names the model does not use draw as the default type, a desktop;
        // the match is exact.
        {"Phone", Drawing::desktop, 68},
        {"", Drawing::desktop, 68},
    };
    for (const Case& c : cases) {
        const auto choice = DeviceArt::choose(DeviceArt::type(c.raw), 40);
        EXPECT_EQ(choice.drawing, c.drawing) << c.raw;
        EXPECT_NEAR(choice.width, c.width, 1e-9) << c.raw;
    }
}

TEST(DeviceArt, TabletIsAPhonePictureOneAndAHalfTimesLarger) {
    const auto choice = DeviceArt::choose(Type::tablet, 40);
    const auto g = DeviceArt::geometry(choice.drawing, choice.width);
    EXPECT_NEAR(g.overall.width, 56, 1e-9);
    EXPECT_NEAR(g.overall.height, 96.32, 1e-9);
}

TEST(DeviceArt, PicturesMeasureFromTheirBodyWidth) {
    struct Case {
        Drawing drawing;
        double w;
        DeviceArt::Size body;
        double bodyRadius, margin, screenRadius;
        DeviceArt::Size neck, foot, overall;
    };
    const Case cases[] = {
        {Drawing::phone, 100, {100, 172}, 25, 7, 18, {}, {}, {100, 172}},
        // The laptop's base is wider than its lid.
        {Drawing::laptop, 100, {100, 65}, 7.5, 4, 4, {}, {115, 7.5}, {115, 72.5}},
        {Drawing::desktop, 100, {100, 62}, 6, 4, 3, {12, 12}, {42, 6}, {100, 80}},
        {Drawing::tv, 100, {100, 58}, 4, 2.5, 2.5, {8, 6}, {36, 3}, {100, 67}},
    };
    for (const Case& c : cases) {
        const auto g = DeviceArt::geometry(c.drawing, c.w);
        const int at = int(c.drawing);
        EXPECT_NEAR(g.body.width, c.body.width, 1e-9) << at;
        EXPECT_NEAR(g.body.height, c.body.height, 1e-9) << at;
        EXPECT_NEAR(g.bodyRadius, c.bodyRadius, 1e-9) << at;
        EXPECT_NEAR(g.screenMargin, c.margin, 1e-9) << at;
        EXPECT_NEAR(g.screenRadius, c.screenRadius, 1e-9) << at;
        EXPECT_NEAR(g.neck.width, c.neck.width, 1e-9) << at;
        EXPECT_NEAR(g.neck.height, c.neck.height, 1e-9) << at;
        EXPECT_NEAR(g.foot.width, c.foot.width, 1e-9) << at;
        EXPECT_NEAR(g.foot.height, c.foot.height, 1e-9) << at;
        EXPECT_NEAR(g.overall.width, c.overall.width, 1e-9) << at;
        EXPECT_NEAR(g.overall.height, c.overall.height, 1e-9) << at;
    }
}

TEST(DeviceArt, SmallPicturesKeepATwoPointBezelAndBase) {
    // A phone 20 wide: 0.07 x 20 = 1.4 is raised to 2, and the screen's
    // corners follow the raised margin (0.25 x 20 - 2).
    const auto phone = DeviceArt::geometry(Drawing::phone, 20);
    EXPECT_NEAR(phone.screenMargin, 2, 1e-9);
    EXPECT_NEAR(phone.screenRadius, 3, 1e-9);
    // Every margin and every foot of a small picture stops at 2.
    for (Drawing d : {Drawing::laptop, Drawing::desktop, Drawing::tv}) {
        const auto g = DeviceArt::geometry(d, 10);
        EXPECT_EQ(g.screenMargin, 2) << int(d);
        EXPECT_EQ(g.foot.height, 2) << int(d);
    }
    // Just above the threshold the scaled value stands.
    EXPECT_NEAR(DeviceArt::geometry(Drawing::phone, 40).screenMargin, 2.8, 1e-9);
}

}  // namespace
}  // namespace pontil

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cmath>

#include "Pontil/ui/PontilMark.h"
#include "Pontil/ui/qml/StatusIcon.h"

namespace pontil {
namespace {

struct Variant {
    Theme::Appearance appearance;
    QColor ink;
};

class StatusIconVariants : public testing::TestWithParam<Variant> {};

// Every covered pixel is the variant's ink, and what is covered is the mark's
// own box: the 16-point square overhangs the 10-point width, so the blades
// reach into both outermost columns, and nothing lies below the mark.
TEST_P(StatusIconVariants, MarkInItsBoxInTheSchemesInk) {
    const auto [appearance, ink] = GetParam();
    const QImage image = StatusIcon::image(appearance, 2);
    ASSERT_EQ(image.size(), QSize(20, 32));
    EXPECT_EQ(image.text(QStringLiteral("Description")), QStringLiteral("Pontil"));

    const Rect square =
        PontilMark::menuBarSquare(Rect{0, 0, PontilMark::menuBarWidth, PontilMark::menuBarHeight});
    const Rect mark = PontilMark::path(square).bounds();
    int left = 20, right = -1, top = 32, bottom = -1, solid = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 20; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            if (c.alpha() == 255) {
                ++solid;
                EXPECT_EQ(c.rgb(), ink.rgb()) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 19);
    EXPECT_EQ(top, int(std::floor(std::max(0.0, mark.minY()) * 2)));
    EXPECT_EQ(bottom, int(std::ceil(std::min(16.0, mark.maxY()) * 2)) - 1);
    // Solid blades, not a faint outline.
    EXPECT_GT(solid, 20 * 32 / 5);
}

INSTANTIATE_TEST_SUITE_P(StatusIcon, StatusIconVariants,
                         testing::Values(Variant{Theme::Appearance::light, QColor(Qt::black)},
                                         Variant{Theme::Appearance::dark, QColor(Qt::white)}),
                         [](const auto& info) {
                             return info.param.appearance == Theme::Appearance::dark
                                        ? std::string("dark")
                                        : std::string("light");
                         });

TEST(StatusIcon, IconOffersBothPixelRatios) {
    const QIcon icon = StatusIcon::icon(Theme::Appearance::dark);
    const QImage small = icon.pixmap(QSize(10, 16), 1).toImage();
    const QImage large = icon.pixmap(QSize(10, 16), 2).toImage();
    EXPECT_EQ(small.size(), QSize(10, 16));
    EXPECT_EQ(large.size(), QSize(20, 32));
    int white = 0;
    for (int y = 0; y < 32; ++y)
        if (large.pixelColor(1, y) == QColor(Qt::white)) ++white;
    EXPECT_GT(white, 0);
}

}  // namespace
}  // namespace pontil

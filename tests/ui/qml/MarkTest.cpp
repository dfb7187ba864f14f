#include <QIcon>

#include "Pontil/ui/qml/MarkImages.h"
#include "QuickFixture.h"

namespace pontil {
namespace {

class Mark : public QuickFixture {};

TEST_F(Mark, BladesAreSolidAndTheGapAndArrowsAreCutOut) {
    auto scene = load(R"(
        Rectangle {
            width: 200; height: 200; color: "white"
            PontilMark { anchors.fill: parent; fill: "black" }
        })");
    ASSERT_TRUE(scene);
    const QImage image = scene->grab();
    auto at = [&](double u, double v) { return pixel(image, int(u * 200), int(v * 200)); };
    struct Case {
        double u, v;
        bool solid;
        const char* what;
    };
    const Case cases[] = {
        {0.30, 0.45, true, "left blade"},
        {0.70, 0.45, true, "right blade"},
        {0.50, 0.30, false, "gap between the blades"},
        {0.40, 0.64, false, "tail of the upper arrow in the left blade"},
        {0.60, 0.64, false, "head of the upper arrow in the right blade"},
        {0.60, 0.718, false, "tail of the lower arrow in the right blade"},
        {0.40, 0.718, false, "head of the lower arrow in the left blade"},
        {0.40, 0.68, true, "wall between the arrows"},
        {0.50, 0.95, false, "arch under the blades"},
        {0.10, 0.50, false, "outside the mark"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(sameColor(at(c.u, c.v), c.solid ? Qt::black : Qt::white, 8)) << c.what;
}

TEST_F(Mark, DefaultFillIsTheCyanGradientAndAGlyphSitsOnGold) {
    auto scene = load(R"(
        Rectangle {
            width: 152; height: 100; color: "white"
            PontilMark { width: 100; height: 100 }
            AppGlyph { objectName: "glyph"; x: 100; size: 52 }
        })");
    ASSERT_TRUE(scene);
    const QImage image = scene->grab();
    const QColor blade = pixel(image, 30, 50);
    EXPECT_EQ(blade.red(), 0);
    EXPECT_EQ(blade.blue(), 255);
    EXPECT_GT(blade.green(), 0xAF - 2);
    EXPECT_LT(blade.green(), 0xEA + 2);

    QObject* glyph = scene->root()->findChild<QObject*>(QStringLiteral("glyph"));
    EXPECT_EQ(glyph->property("width").toReal(), 52);
    EXPECT_TRUE(sameColor(pixel(image, 100, 0), Qt::white));            // rounded-off corner
    EXPECT_TRUE(sameColor(pixel(image, 126, 1), QColor(0xF6C101), 6));  // tile, near its top
    const QColor mark = pixel(image, 100 + 19, 26);  // the left blade, inside the tile
    EXPECT_EQ(mark.blue(), 255);
}

TEST_F(Mark, GradientAndTileAreReachableAsFills) {
    auto scene = load(R"(
        Rectangle {
            width: 200; height: 100; color: "white"
            GlassSurface { width: 100; height: 100; fallback: PontilMark.tile }
            PontilMark { x: 100; width: 100; height: 100; fill: PontilMark.gradient }
        })");
    ASSERT_TRUE(scene);
    const QImage image = scene->grab();
    // The tile runs from gold at the top to darker gold at the bottom.
    EXPECT_TRUE(sameColor(pixel(image, 50, 2), QColor(0xF6C101), 6));
    EXPECT_TRUE(sameColor(pixel(image, 50, 97), QColor(0xBB8C01), 6));
    // The mark's gradient: greener (lighter cyan) up the left blade.
    const QColor low = pixel(image, 100 + 25, 92), high = pixel(image, 100 + 44, 6);
    EXPECT_TRUE(sameColor(low, QColor(0x00AFFF), 8));
    EXPECT_TRUE(sameColor(high, QColor(0x00EAFF), 8));
}

TEST(MarkImages, StatusImageIsTheBlackMarkInTenByOneSixteenPoints) {
    const QImage image = MarkImages::menuBarImage(2);
    EXPECT_EQ(image.size(), QSize(20, 32));
    EXPECT_EQ(image.devicePixelRatio(), 2);
    EXPECT_EQ(image.text(QStringLiteral("Description")), QStringLiteral("Pontil"));
    // The mark spans 0.352 to 9.648 points: the outermost columns are only
    // partly covered, the next ones hold the blades' straight sides.
    int edge = 0, side = 0;
    for (int y = 0; y < 32; ++y) {
        edge = std::max({edge, image.pixelColor(0, y).alpha(), image.pixelColor(19, y).alpha()});
        side = std::max(side,
                        std::min(image.pixelColor(1, y).alpha(), image.pixelColor(18, y).alpha()));
        for (int x = 0; x < 20; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 0) {
                ASSERT_TRUE(sameColor(QColor(c.red(), c.green(), c.blue()), Qt::black, 2));
            }
        }
    }
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 255);
    EXPECT_EQ(side, 255);
    EXPECT_FALSE(MarkImages::paintMenuBar(nullptr, QRectF(0, 0, 10, 16)));
}

TEST(MarkImages, GlyphIconDrawsAtAnySize) {
    const QIcon icon = MarkImages::glyphIcon();
    for (int side : {16, 128}) {
        const QImage image = icon.pixmap(side, side).toImage();
        ASSERT_EQ(image.width(), side);
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(image.pixelColor(side / 2, 1).alpha(), 255);
    }
}

TEST_F(Mark, ReviewSheetRendersInBothAppearances) {
    QString error;
    auto scene = OffscreenScene::fromModule(engine, QStringLiteral("Pontil.Ui.Review"),
                                            QStringLiteral("ReviewSheet"), &error);
    ASSERT_TRUE(scene) << error.toStdString();
    const QImage light = scene->grab();
    QuickTheme::instance()->setAppearance(QuickTheme::Dark);
    const QImage dark = scene->grab();
    ASSERT_EQ(light.width(), 980);
    EXPECT_GT(light.height(), 600);
    EXPECT_TRUE(sameColor(pixel(light, 2, 2), QColor(0xF8F6F1)));
    EXPECT_TRUE(sameColor(pixel(dark, 2, 2), QColor(0x1E1D1A)));
}

}  // namespace
}  // namespace pontil

// The small shared controls of the panel's sections rendered offscreen: the
// section caption, the compact button, the radar rings and the progress
// ring.
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "QuickFixture.h"
#include "tests/support/QuickItems.h"

namespace pontil {
namespace {

class PanelControlsQuick : public QuickFixture {};

TEST_F(PanelControlsQuick, SectionTitleIsCapitalisedAndInset) {
    auto scene = load(R"(SectionTitle { text: "Also nearby" })");
    ASSERT_TRUE(scene);
    QQuickItem* title = scene->root();
    EXPECT_EQ(title->property("text").toString(), "Also nearby");
    auto font = title->property("font").value<QFont>();
    EXPECT_EQ(font.capitalization(), QFont::AllUppercase);
    EXPECT_NEAR(font.letterSpacing(), 0.6, 0.01);
    EXPECT_DOUBLE_EQ(title->property("leftPadding").toReal(), 4);
    EXPECT_TRUE(
        sameColor(title->property("color").value<QColor>(), QuickTheme::instance()->secondary()));
}

TEST_F(PanelControlsQuick, SmallButtonRunsItsActionOnAClick) {
    auto scene = load(R"(
        Item {
            width: 120; height: 40
            property int presses: 0
            SmallButton { objectName: "button"; text: "Pair"; onClicked: parent.presses++ }
        })");
    ASSERT_TRUE(scene);
    QQuickItem* button = test::findItem(scene->root(), "button");
    ASSERT_TRUE(button);
    EXPECT_DOUBLE_EQ(button->height(), 28);
    QTest::mouseClick(button->window(), Qt::LeftButton, {},
                      button->mapToScene(QPointF(button->width() / 2, 14)).toPoint());
    EXPECT_EQ(scene->root()->property("presses").toInt(), 1);
    // The label on Theme.tint, in Theme.accentStrong.
    const QImage image = scene->grab();
    EXPECT_TRUE(sameColor(image.pixelColor(3, 14), QuickTheme::instance()->tint(), 8));
}

TEST_F(PanelControlsQuick, RadarRingsGrowAndFadeFromTheCentre) {
    auto scene = load(R"(
        RadarRings {
            size: 112
            Rectangle { objectName: "device"; anchors.centerIn: parent; width: 10; height: 20 }
        })");
    ASSERT_TRUE(scene);
    QQuickItem* ring = test::findItem(scene->root(), "ring0");
    QQuickItem* device = test::findItem(scene->root(), "device");
    ASSERT_TRUE(ring && device);
    EXPECT_DOUBLE_EQ(ring->width(), 56);
    EXPECT_DOUBLE_EQ(device->x(), 51);
    // The first ring starts at once: it grows past its start and fades.
    QTRY_VERIFY_WITH_TIMEOUT(ring->scale() > 1.2 && ring->opacity() < 0.9, 10000);
    EXPECT_LE(ring->scale(), 2.0);
}

TEST_F(PanelControlsQuick, ProgressRingClampsItsFraction) {
    auto scene = load(R"(ProgressRing { fraction: 1.7 })");
    ASSERT_TRUE(scene);
    QQuickItem* ring = scene->root();
    EXPECT_DOUBLE_EQ(ring->width(), 20);
    QTRY_COMPARE_WITH_TIMEOUT(ring->property("shownFraction").toReal(), 1.0, 10000);
    ring->setProperty("fraction", -0.5);
    QTRY_COMPARE_WITH_TIMEOUT(ring->property("shownFraction").toReal(), 0.0, 10000);
    ring->setProperty("fraction", 0.25);
    QTRY_COMPARE_WITH_TIMEOUT(ring->property("shownFraction").toReal(), 0.25, 10000);
}

}  // namespace
}  // namespace pontil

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
    // Rings move only while their window shows.
    scene->grab();
    QQuickItem* ring = test::findItem(scene->root(), "ring0");
    QQuickItem* device = test::findItem(scene->root(), "device");
    ASSERT_TRUE(ring && device);
    EXPECT_DOUBLE_EQ(ring->width(), 56);
    EXPECT_DOUBLE_EQ(device->x(), 51);
    // The first ring starts at once: it grows past its start and fades.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return ring->scale() > 1.2 && ring->opacity() < 0.9; }, 10000));
    EXPECT_LE(ring->scale(), 2.0);
}

// Drawn in software (as here), a frame costs the program several wake-ups,
// so an endless pulse steps about 15 times a second, not at the screen's
// rate. Counted per round of the ring, so a slow machine cannot pass it.
TEST_F(PanelControlsQuick, RingsDrawnInSoftwareStepAFewTimesARound) {
    auto scene = load(R"(RadarRings { size: 112 })");
    ASSERT_TRUE(scene);
    scene->grab();
    QQuickItem* ring = test::findItem(scene->root(), "ring0");
    ASSERT_TRUE(ring);
    // A round ends where the ring shrinks back.
    int rounds = 0;
    int steps = 0;
    std::vector<int> stepsPerRound;
    qreal last = ring->scale();
    QObject::connect(ring, &QQuickItem::scaleChanged, ring, [&] {
        qreal now = ring->scale();
        if (now < last) {
            if (rounds++ > 0) stepsPerRound.push_back(steps);
            steps = 0;
        }
        ++steps;
        last = now;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stepsPerRound.empty(); }, 30000));
    for (int count : stepsPerRound) {
        // 2.4 s a round at 66 ms a step; the screen's rate would give 144.
        EXPECT_LE(count, 2400 / 66 + 1);
        EXPECT_GE(count, 5);
    }
}

TEST_F(PanelControlsQuick, ProgressRingClampsItsFraction) {
    auto scene = load(R"(ProgressRing { fraction: 1.7 })");
    ASSERT_TRUE(scene);
    QQuickItem* ring = scene->root();
    EXPECT_DOUBLE_EQ(ring->width(), 20);
    auto shows = [&](qreal fraction) {
        return QTest::qWaitFor(
            [&] {
                return qFuzzyCompare(1 + ring->property("shownFraction").toReal(), 1 + fraction);
            },
            10000);
    };
    EXPECT_TRUE(shows(1.0)) << ring->property("shownFraction").toReal();
    ring->setProperty("fraction", -0.5);
    EXPECT_TRUE(shows(0.0)) << ring->property("shownFraction").toReal();
    ring->setProperty("fraction", 0.25);
    EXPECT_TRUE(shows(0.25)) << ring->property("shownFraction").toReal();
}

}  // namespace
}  // namespace pontil

// The shared device views and layout tools rendered offscreen: what QML
// binds to reaches the drawing, and the layout and fitting run in Qt Quick
// as the plain presenters decide.
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTest>

#include "Pontil/ui/qml/Motion.h"
#include "QuickFixture.h"
#include "tests/support/QuickItems.h"

namespace pontil {
namespace {

class DeviceArtQuick : public QuickFixture {};
class BatteryRingQuick : public QuickFixture {};
class SignalBarsQuick : public QuickFixture {};
class FlowRowQuick : public QuickFixture {};
class WindowFitterQuick : public QuickFixture {};

// Searched through the visual tree: a Repeater's items are not the QObject
// children of the item they sit in.
QQuickItem* child(const OffscreenScene& scene, const char* name) {
    QQuickItem* item = test::findItem(scene.root(), QLatin1String(name));
    EXPECT_NE(item, nullptr) << name;
    return item;
}

TEST_F(DeviceArtQuick, PicturesTakeTheirSizeFromTheTypeAndDrawBodyAndScreen) {
    auto scene = load(R"(
        Row {
            DeviceArt { objectName: "tablet"; type: "tablet"; baseWidth: 40 }
            DeviceArt { objectName: "tv"; type: "tv"; baseWidth: 40 }
            LaptopArt { objectName: "laptop"; bodyWidth: 100 }
            PhoneArt { objectName: "phone"; bodyWidth: 60; screen: "#ff0000" }
        })");
    ASSERT_TRUE(scene);
    auto size = [&](const char* name) {
        QQuickItem* item = child(*scene, name);
        return item ? QSizeF(item->width(), item->height()) : QSizeF();
    };
    EXPECT_NEAR(size("tablet").width(), 56, 1e-6);
    EXPECT_NEAR(size("tablet").height(), 96.32, 1e-6);
    EXPECT_NEAR(size("tv").width(), 76, 1e-6);
    EXPECT_NEAR(size("laptop").width(), 115, 1e-6);  // the base is wider than the lid
    EXPECT_NEAR(size("laptop").height(), 72.5, 1e-6);

    const QImage image = scene->grab();
    const QQuickItem* phone = child(*scene, "phone");
    ASSERT_TRUE(phone);
    const int cx = int(phone->x() + phone->width() / 2), cy = int(phone->height() / 2);
    // The screen fills the middle; the bezel (7 % of 60 = 4.2) is Theme.device.
    EXPECT_TRUE(sameColor(pixel(image, cx, cy), QColor(0xFF0000)));
    EXPECT_TRUE(sameColor(pixel(image, int(phone->x()) + 2, cy), QColor(0x1C1C20)));
}

TEST_F(BatteryRingQuick, LevelColourTextAndLabelFollowTheCharge) {
    auto scene = load(R"(
        Row {
            BatteryRing { objectName: "low"; charge: 15; size: 40 }
            BatteryRing { objectName: "fine"; charge: 16; size: 40 }
            BatteryRing { id: unknownRing; objectName: "unknown"; isCharging: true; size: 40 }
            readonly property string spoken: unknownRing.Accessible.name
        })");
    ASSERT_TRUE(scene);
    QQuickItem* low = child(*scene, "low");
    QQuickItem* fine = child(*scene, "fine");
    QQuickItem* unknown = child(*scene, "unknown");
    ASSERT_TRUE(low && fine && unknown);
    EXPECT_EQ(low->property("level").toString(), "warn");
    EXPECT_EQ(fine->property("level").toString(), "ok");
    EXPECT_EQ(low->property("color").value<QColor>(), QuickTheme::instance()->warn());
    EXPECT_EQ(unknown->property("level").toString(), "ok");
    EXPECT_EQ(unknown->property("label").toString(), "Battery unknown");
    EXPECT_EQ(scene->root()->property("spoken").toString(), "Battery unknown");
    EXPECT_EQ(fine->property("label").toString(), "Battery 16 percent");
    // The charge mark shows while charging, also for an unknown charge.
    auto* mark = unknown->findChild<QQuickItem*>(QStringLiteral("chargeMark"));
    ASSERT_TRUE(mark);
    EXPECT_TRUE(mark->isVisible());
    EXPECT_FALSE(fine->findChild<QQuickItem*>(QStringLiteral("chargeMark"))->isVisible());

    // Charging turns the low ring green again.
    low->setProperty("isCharging", true);
    EXPECT_EQ(low->property("level").toString(), "ok");
    EXPECT_EQ(low->property("label").toString(), "Battery 15 percent, charging");
}

TEST_F(BatteryRingQuick, LevelArcRunsClockwiseFromTheTop) {
    auto scene = load(R"(
        Rectangle {
            width: 80; height: 80; color: "white"
            BatteryRing { objectName: "ring"; anchors.fill: parent; size: 80; charge: 25 }
        })");
    ASSERT_TRUE(scene);
    auto* level = child(*scene, "level");
    ASSERT_TRUE(level);
    // Let the fill's animation from 0 reach its end.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return qFuzzyCompare(level->property("fraction").toReal(), 0.25); }, 10000))
        << level->property("fraction").toReal();
    const QImage image = scene->grab();
    const QColor ok = QuickTheme::instance()->ok(), track(0xE6E6EB);
    // A quarter: from twelve to three o'clock; the ring's line is 4 wide
    // inside the 80-point square, centred 2 points in from the edge.
    EXPECT_TRUE(sameColor(pixel(image, 78, 40 - 8), ok, 40));  // just above three o'clock
    EXPECT_TRUE(sameColor(pixel(image, 40 + 8, 2), ok, 40));   // just right of twelve
    EXPECT_TRUE(sameColor(pixel(image, 40, 77), track, 12));   // six o'clock: the track
    EXPECT_TRUE(sameColor(pixel(image, 2, 40), track, 12));    // nine o'clock
}

TEST_F(SignalBarsQuick, StrengthLightsBarsAndTheRowIsReadByItsLabel) {
    auto scene = load(R"(
        SignalBars {
            id: row
            strength: 3; generation: "4G"; size: 16
            readonly property string spoken: row.Accessible.name
            readonly property bool barsIgnored: bar1.Accessible.ignored
            SignalBar { id: bar1; visible: false }
        })");
    ASSERT_TRUE(scene);
    QQuickItem* root = scene->root();
    EXPECT_EQ(root->property("litCount").toInt(), 3);
    EXPECT_EQ(root->property("label").toString(), "4G, 3 of 4 bars");
    // One accessible element, read by its label; a bar is not read.
    EXPECT_EQ(root->property("spoken").toString(), "4G, 3 of 4 bars");
    EXPECT_TRUE(root->property("barsIgnored").toBool());
    const char* bars[] = {"bar1", "bar2", "bar3", "bar4"};
    for (int i = 0; i < 4; ++i) {
        QQuickItem* bar = child(*scene, bars[i]);
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->property("lit").toBool(), i < 3) << bars[i];
        EXPECT_DOUBLE_EQ(bar->height(), (i + 1) * 4.0) << bars[i];
        EXPECT_EQ(bar->y() + bar->height(), 16) << bars[i];  // standing on the bottom
    }
    root->setProperty("strength", 0);
    EXPECT_FALSE(child(*scene, "bar1")->property("lit").toBool());
    EXPECT_EQ(root->property("label").toString(), "No signal");
    EXPECT_EQ(root->property("spoken").toString(), "No signal");
}

TEST_F(FlowRowQuick, ChipsWrapAtTheWidthAndCentreInTheirLine) {
    auto scene = load(R"(
        FlowRow {
            spacing: 6; lineSpacing: 6
            Rectangle { objectName: "a"; implicitWidth: 40; implicitHeight: 10 }
            Rectangle { objectName: "b"; implicitWidth: 40; implicitHeight: 20 }
            Rectangle { objectName: "c"; implicitWidth: 40; implicitHeight: 20 }
        })");
    ASSERT_TRUE(scene);
    QQuickItem* flow = scene->root();
    QQuickItem* a = child(*scene, "a");
    QQuickItem* c = child(*scene, "c");
    ASSERT_TRUE(a && c);
    scene->grab();  // lays out
    // No width given: everything on one line.
    EXPECT_EQ(flow->implicitWidth(), 132);
    EXPECT_EQ(flow->height(), 20);
    EXPECT_EQ(a->y(), 5);  // 10 high in a 20-high line
    EXPECT_EQ(c->position(), QPointF(92, 0));

    flow->setWidth(131);
    scene->grab();
    EXPECT_EQ(c->position(), QPointF(0, 26));
    EXPECT_EQ(flow->height(), 46);
    flow->setWidth(132);
    scene->grab();
    EXPECT_EQ(c->position(), QPointF(92, 0));

    // A child that grows is laid out again.
    a->setImplicitWidth(60);
    scene->grab();
    EXPECT_EQ(c->position(), QPointF(0, 26));
    EXPECT_EQ(a->width(), 60);
}

// The platform's curves, checked against values of the cubic Bézier
// computed independently, and reaching an animation made in QML.
TEST_F(SignalBarsQuick, AnimationsEaseWithThePlatformsCurves) {
    const QEasingCurve inOut = Motion::easeInOutCurve(), out = Motion::easeOutCurve();
    EXPECT_NEAR(inOut.valueForProgress(0.25), 0.12916, 2e-3);
    EXPECT_NEAR(inOut.valueForProgress(0.5), 0.5, 2e-3);
    EXPECT_NEAR(out.valueForProgress(0.25), 0.37814, 2e-3);
    auto scene = load(R"(
        Item {
            property alias animation: ease
            NumberAnimation { id: ease; Component.onCompleted: Motion.easeInOut(ease) }
        })");
    ASSERT_TRUE(scene);
    QObject* animation = scene->root()->property("animation").value<QObject*>();
    ASSERT_TRUE(animation);
    const auto applied = animation->property("easing").value<QEasingCurve>();
    EXPECT_EQ(applied.type(), QEasingCurve::BezierSpline);
    EXPECT_NEAR(applied.valueForProgress(0.25), 0.12916, 2e-3);
}

// A window whose content the fitter follows; the content's height is the
// window's content height once fitted.
const QByteArray fitterWindow = R"(
    import QtQuick
    import Pontil.Ui
    Window {
        x: 100; y: 120; width: 200; height: 300
        property alias contentHeight: content.height
        Item {
            id: content
            width: 200; height: 300
            WindowFitter { anchors.fill: parent }
        }
    })";

TEST_F(WindowFitterQuick, WindowFollowsTheContentKeepingItsTopEdge) {
    QQmlComponent component(&engine);
    component.setData(fitterWindow, QUrl(QStringLiteral("qrc:/fitter-test.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    ASSERT_TRUE(window);
    window->show();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window->geometry() == QRect(100, 120, 200, 300); }, 10000));

    window->setProperty("contentHeight", 340);
    // Resized in a later turn of the event loop, not at once.
    EXPECT_EQ(window->height(), 300);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->height() == 340; }, 10000));
    EXPECT_EQ(window->geometry(), QRect(100, 120, 200, 340));

    // Half a point is rounding: nothing moves. Then a real change lands, so
    // the earlier one is known to have been dropped rather than pending.
    window->setProperty("contentHeight", 340.5);
    window->setProperty("contentHeight", 339.5);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->geometry(), QRect(100, 120, 200, 340));
    window->setProperty("contentHeight", 0);  // not laid out yet
    QCoreApplication::processEvents();
    EXPECT_EQ(window->geometry(), QRect(100, 120, 200, 340));
    window->setProperty("contentHeight", 250);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window->geometry() == QRect(100, 120, 200, 250); }, 10000));
}

}  // namespace
}  // namespace pontil

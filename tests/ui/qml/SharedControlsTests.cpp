// The shared controls the panel and the windows press and read: pill and
// press buttons, the quick-action tile, the banner, and the spring easing.
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "Pontil/ui/Spring.h"
#include "Pontil/ui/qml/Motion.h"
#include "QuickFixture.h"
#include "tests/support/QuickItems.h"

namespace pontil {
namespace {

class SharedControlsQuick : public QuickFixture {
  protected:
    QQuickItem* named(const char* name) {
        auto* item = scene->root()->findChild<QQuickItem*>(QLatin1String(name));
        if (!item && scene->root()->objectName() == QLatin1String(name)) item = scene->root();
        EXPECT_NE(item, nullptr) << name;
        return item;
    }
    QPoint centre(QQuickItem* item) { return test::centreOf(item); }
    std::unique_ptr<OffscreenScene> scene;
};

TEST_F(SharedControlsQuick, PressStyleShrinksOnlyWhilePressedAndClicksOnItsWholeArea) {
    scene = load(R"(
        Item {
            width: 200; height: 100
            property int clicks: 0
            PressStyle {
                objectName: "button"
                x: 20; y: 20
                onClicked: parent.clicks++
                contentItem: Rectangle { implicitWidth: 120; implicitHeight: 40; color: "red" }
            }
        })");
    ASSERT_TRUE(scene);
    scene->grab();
    QQuickItem* button = named("button");
    ASSERT_TRUE(button);
    QQuickWindow* window = button->window();
    EXPECT_EQ(button->width(), 120);
    EXPECT_EQ(button->scale(), 1.0);
    // A corner of the content, not only its middle, takes the press.
    const QPoint corner = button->mapToScene(QPointF(2, 2)).toPoint();
    QTest::mousePress(window, Qt::LeftButton, {}, corner);
    EXPECT_TRUE(QTest::qWaitFor([&] { return qFuzzyCompare(button->scale(), 0.97); }, 10000))
        << button->scale();
    QTest::mouseRelease(window, Qt::LeftButton, {}, corner);
    EXPECT_TRUE(QTest::qWaitFor([&] { return qFuzzyCompare(button->scale(), 1.0); }, 10000))
        << button->scale();
    EXPECT_EQ(scene->root()->property("clicks").toInt(), 1);
}

// A screen reader's press on each shared button acts as a click does: at
// once where no guard stands, not while a guard over the button holds
// clicks off, once when it opened, and never on a disabled button. The
// guard is held shut, then let go, so the machine's pace decides nothing.
TEST_F(SharedControlsQuick, AScreenReadersPressActsOnlyWhereAClickWould) {
    const char* const buttons[][2] = {
        {"PillStyle", "text: \"Pair\""},
        {"PushButton", "text: \"Found it\""},
        {"PressStyle",
         "Accessible.name: \"Answer\"\n"
         "contentItem: Rectangle { implicitWidth: 40; implicitHeight: 40 }"},
    };
    for (const auto& [type, body] : buttons) {
        SCOPED_TRACE(type);
        scene = load(QStringLiteral(R"(
            Column {
                id: root
                width: 200; height: 200
                property int guardedClicks: 0
                property int freeClicks: 0
                Column {
                    InputGuard { objectName: "inputGuard"; interval: 3600000 }
                    Row {
                        %1 { objectName: "guarded"; onClicked: root.guardedClicks++
                            %2 }
                    }
                }
                %1 { objectName: "free"; onClicked: root.freeClicks++
                    %2 }
            })")
                         .arg(QLatin1String(type), QLatin1String(body))
                         .toUtf8());
        ASSERT_TRUE(scene);
        scene->grab();
        QQuickItem* guarded = named("guarded");
        QQuickItem* free = named("free");
        QQuickItem* guard = named("inputGuard");
        ASSERT_TRUE(guarded && free && guard);
        auto clicks = [&](const char* which) { return scene->root()->property(which).toInt(); };

        ASSERT_TRUE(test::readerPress(guarded));
        ASSERT_TRUE(test::readerPress(free));
        EXPECT_EQ(clicks("guardedClicks"), 0);
        EXPECT_EQ(clicks("freeClicks"), 1);

        guard->setProperty("interval", 0);
        QMetaObject::invokeMethod(guard, "restart");
        ASSERT_TRUE(test::guardsOpen(scene->root()));
        ASSERT_TRUE(test::readerPress(guarded));
        EXPECT_EQ(clicks("guardedClicks"), 1);

        guarded->setProperty("enabled", false);
        test::readerPress(guarded);
        EXPECT_EQ(clicks("guardedClicks"), 1);
    }
}

TEST_F(SharedControlsQuick, PillStyleFillsOutlinesAndDimsWhilePressed) {
    for (bool dark : {false, true}) {
        QuickTheme::instance()->setAppearance(dark ? QuickTheme::Dark : QuickTheme::Light);
        scene = load(R"(
            Column {
                width: 200
                PillStyle { objectName: "pair"; width: parent.width; prominent: true; text: "Pair" }
                PillStyle { objectName: "notNow"; width: parent.width; text: "Not now" }
            })");
        ASSERT_TRUE(scene);
        const QImage image = scene->grab();
        QuickTheme* theme = QuickTheme::instance();
        QQuickItem* pair = named("pair");
        QQuickItem* notNow = named("notNow");
        ASSERT_TRUE(pair && notNow);
        EXPECT_EQ(pair->height(), 38);
        EXPECT_EQ(pair->width(), 200);
        EXPECT_TRUE(sameColor(pixel(image, 30, 19), theme->accent()));
        EXPECT_TRUE(sameColor(pixel(image, 30, 38 + 19), theme->card()));
        auto* outline = notNow->findChild<QQuickItem*>(QStringLiteral("pillSurface"));
        ASSERT_TRUE(outline);
        const QColor stroke = outline->property("strokeColor").value<QColor>();
        EXPECT_NEAR(stroke.alphaF(), 0.14, 0.01);
        EXPECT_EQ(stroke.rgb(), theme->primary().rgb());
        EXPECT_EQ(pair->findChild<QQuickItem*>(QStringLiteral("pillSurface"))
                      ->property("strokeColor")
                      .value<QColor>()
                      .alpha(),
                  0);

        QSignalSpy clicked(pair, SIGNAL(clicked()));
        // Near the right end: the whole pill takes clicks, not just the text.
        const QPoint edge = pair->mapToScene(QPointF(195, 19)).toPoint();
        QTest::mousePress(pair->window(), Qt::LeftButton, {}, edge);
        EXPECT_EQ(pair->opacity(), 0.8);
        EXPECT_EQ(pair->scale(), 1.0);
        QTest::mouseRelease(pair->window(), Qt::LeftButton, {}, edge);
        EXPECT_EQ(pair->opacity(), 1.0);
        EXPECT_EQ(clicked.count(), 1);
    }
}

TEST_F(SharedControlsQuick, ActionTileLooksFollowIsOnSubtitleAndHover) {
    scene = load(R"(
        Item {
            id: root
            width: 340; height: 120
            property int clicks: 0
            Row {
                spacing: 10
                ActionTile { objectName: "on"; width: 155; icon: Lucide.BellRing; title: "Notifications"; subtitle: "12 today"; onClicked: root.clicks++ }
                ActionTile { objectName: "off"; width: 155; icon: Lucide.BellOff; title: "Notifications"; subtitle: ""; isOn: false }
            }
        })");
    ASSERT_TRUE(scene);
    scene->grab();
    QuickTheme* theme = QuickTheme::instance();
    QQuickItem* on = named("on");
    QQuickItem* off = named("off");
    ASSERT_TRUE(on && off);
    auto part = [](QQuickItem* tile, const char* name) {
        return tile->findChild<QQuickItem*>(QLatin1String(name));
    };
    EXPECT_EQ(part(on, "iconSquare")->property("color").value<QColor>(), theme->tint());
    EXPECT_EQ(part(off, "iconSquare")->property("color").value<QColor>(), theme->thumb());
    EXPECT_EQ(part(on, "tileIcon")->property("color").value<QColor>(), theme->accent());
    EXPECT_EQ(part(off, "tileIcon")->property("color").value<QColor>(), theme->secondary());
    EXPECT_TRUE(part(on, "tileSubtitle")->isVisible());
    // No subtitle: the title stands alone and the tile is shorter.
    EXPECT_FALSE(part(off, "tileSubtitle")->isVisible());
    EXPECT_LT(off->implicitHeight(), on->implicitHeight());

    // The accent outline shows while the pointer is over the tile.
    QTest::mouseMove(on->window(), QPoint(335, 115));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !on->property("hovering").toBool(); }, 10000));
    auto* outline = part(on, "hoverOutline");
    EXPECT_EQ(outline->property("strokeColor").value<QColor>().alpha(), 0);
    QTest::mouseMove(on->window(), centre(on));
    EXPECT_TRUE(QTest::qWaitFor([&] { return on->property("hovering").toBool(); }, 10000));
    EXPECT_NEAR(outline->property("strokeColor").value<QColor>().alphaF(), 0.45, 0.01);
    QTest::mouseMove(on->window(), centre(off));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !on->property("hovering").toBool(); }, 10000));

    // The whole tile takes the click, its card and icon included.
    QTest::mouseClick(on->window(), Qt::LeftButton, {}, centre(on));
    QTest::mouseClick(on->window(), Qt::LeftButton, {},
                      part(on, "iconSquare")->mapToScene(QPointF(17, 17)).toPoint());
    EXPECT_EQ(scene->root()->property("clicks").toInt(), 2);
}

TEST_F(SharedControlsQuick, BannerWrapsItsTextAndShowsAButtonOnlyWithALabel) {
    scene = load(R"(
        Column {
            width: 300
            spacing: 4
            Banner { objectName: "plain"; width: parent.width; icon: Lucide.Wifi; text: "Short." }
            Banner {
                objectName: "withAction"; width: parent.width; text: "Short."; actionLabel: "Open Settings"
                property int runs: 0
                onActionTriggered: runs++
            }
            Banner {
                objectName: "long"; width: parent.width
                text: "Pontil can't see other devices because local network access is off. Turn it on for Pontil in the privacy settings, then try again."
            }
        })");
    ASSERT_TRUE(scene);
    scene->grab();
    QQuickItem* plain = named("plain");
    QQuickItem* withAction = named("withAction");
    QQuickItem* longOne = named("long");
    ASSERT_TRUE(plain && withAction && longOne);
    auto part = [](QQuickItem* banner, const char* name) {
        return banner->findChild<QQuickItem*>(QLatin1String(name));
    };
    EXPECT_FALSE(part(plain, "bannerAction")->isVisible());
    EXPECT_TRUE(part(withAction, "bannerAction")->isVisible());
    // No action, no empty line: the banner is one text line and its insets.
    const QQuickItem* plainText = part(plain, "bannerText");
    EXPECT_NEAR(plain->height(), plainText->height() + 20, 1);
    EXPECT_GT(withAction->height(), plain->height() + 6);
    // The long text wraps, taking all of its lines, within the banner.
    const QQuickItem* longText = part(longOne, "bannerText");
    EXPECT_GE(longText->property("lineCount").toInt(), 3);
    EXPECT_FALSE(longText->property("truncated").toBool());
    EXPECT_NEAR(longOne->height(), longText->height() + 20, 1);
    EXPECT_LE(longText->mapToItem(longOne, QPointF(longText->width(), 0)).x(), 290.5);
    EXPECT_EQ(part(plain, "bannerIcon")->property("color").value<QColor>(),
              QuickTheme::instance()->warn());

    QQuickItem* action = part(withAction, "bannerAction");
    QTest::mouseClick(action->window(), Qt::LeftButton, {}, centre(action));
    EXPECT_EQ(withAction->property("runs").toInt(), 1);
}

TEST_F(SharedControlsQuick, SpringEasingFollowsTheSpringOverItsSettlingTime) {
    scene = load(R"(
        Item {
            NumberAnimation { objectName: "slide"; Component.onCompleted: Motion.spring(this, 0.42, 0.86) }
        })");
    ASSERT_TRUE(scene);
    auto* slide = scene->root()->findChild<QObject*>(QStringLiteral("slide"));
    ASSERT_TRUE(slide);
    const Spring spring(0.42, 0.86);
    const double total = spring.settlingTime();
    EXPECT_EQ(slide->property("duration").toInt(), int(std::lround(total * 1000)));
    const auto curve = slide->property("easing").value<QEasingCurve>();
    double peak = 0;
    for (double p = 0; p <= 1.0; p += 0.01) {
        EXPECT_NEAR(curve.valueForProgress(p), spring.value(p * total), 1e-9) << p;
        peak = std::max(peak, curve.valueForProgress(p));
    }
    // The overshoot is kept.
    EXPECT_GT(peak, 1.0);
    EXPECT_NEAR(curve.valueForProgress(1.0), 1.0, 1e-9);
}

}  // namespace
}  // namespace pontil

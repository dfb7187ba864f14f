#include <gtest/gtest.h>

#include <QAccessible>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>

#include "Pontil/platform/fake/FakePasteboard.h"
#include "Pontil/screen/MirrorWindowLook.h"
#include "Pontil/screen/qml/MirrorBridge.h"
#include "Pontil/screen/qml/QuickScreenWindowController.h"
#include "Pontil/ui/qml/UiModule.h"
#include "Pontil/ui/review/OffscreenScene.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "PontilKit/messages/Screen.h"
#include "PontilKit/messages/ScreenInput.h"
#include "tests/screen/qml/PaintedPicture.h"
#include "tests/support/Needs.h"
#include "tests/support/QuickItems.h"

namespace pontil {
namespace {

// The window's content at 400 x 820 over a real mirror whose packets are
// recorded.
class MirrorWindowQuick : public testing::Test {
  protected:
    void SetUp() override {
        UiModule::prepare(engine);
        mirror->send = [this](const std::string& id, const NetworkPacket& packet) {
            auto request = Screen::request(packet);
            if (auto input = ScreenInput::fromPacket(packet)) inputs.push_back(*input);
            sent.push_back(id + ": " +
                           (request ? std::string(request->action.rawValue()) : packet.type));
            return true;
        };
        engine.rootContext()->setContextProperty(QStringLiteral("mirrorBridge"), &bridge);
        QString error;
        scene = OffscreenScene::fromSource(
            engine,
            "import QtQuick\nimport Pontil.Screen\n"
            "ScreenWindowView { mirror: mirrorBridge; width: 400; height: 820 }",
            &error);
        ASSERT_TRUE(scene) << error.toStdString();
    }
    QQuickItem* named(const char* name) {
        QQuickItem* item = test::findItem(scene->root(), QLatin1String(name));
        EXPECT_NE(item, nullptr) << name;
        return item;
    }
    void click(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton) {
        ASSERT_TRUE(item);
        test::clickItem(item, button);
    }
    static std::shared_ptr<const Picture> halves(int width, int height) {
        // Red on the left half, blue on the right.
        return test::paintedPicture(
            width, height, [&](int x, int) { return x < width / 2 ? 0xFF0000 : 0x0000FF; });
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<ScreenMirror> mirror =
        std::make_shared<ScreenMirror>(queue, Defaults::inMemory());
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    MirrorBridge bridge{mirror, queue, pasteboard};
    QQmlEngine engine;
    std::unique_ptr<OffscreenScene> scene;
    std::vector<std::string> sent;
    std::vector<ScreenInput> inputs;
};

TEST_F(MirrorWindowQuick, EachPhaseShowsItsCard) {
    struct Case {
        const char* phase;
        std::function<void(ScreenMirror&)> to;
        const char* title;
        bool card, spinner, tryAgain, bar;
    };
    const Case cases[] = {
        {"idle", [](auto&) {}, "Not mirroring", true, false, false, false},
        {"asking", [](auto& m) { m.begin("A", "Pixel"); }, "Allow on Pixel", true, true, false,
         false},
        {"started", [](auto& m) { m.started("A", "Pixel"); }, "Allow on Pixel", false, false, false,
         true},
        {"ended", [](auto& m) { m.phase = ScreenPhase::ended; }, "Mirroring stopped", true, false,
         true, false},
    };
    for (const auto& c : cases) {
        c.to(*mirror);
        QImage image = scene->grab();
        test::keepForReview(image, QStringLiteral("mirror-window-%1").arg(c.phase));
        test::expectAllNamed(scene->root()->window(), QLatin1String(c.phase));
        EXPECT_EQ(named("cardTitle")->property("text").toString().toStdString(), c.title);
        EXPECT_EQ(named("statusCard")->isVisible(), c.card) << c.title;
        EXPECT_EQ(named("spinner")->isVisible(), c.spinner) << c.title;
        EXPECT_EQ(named("tryAgain")->isVisible(), c.tryAgain) << c.title;
        for (const char* button : {"backControl", "homeControl", "recentsControl",
                                   "notificationsControl", "muteControl"}) {
            EXPECT_EQ(named(button)->property("available").toBool(), c.bar)
                << c.title << " " << button;
            // A screen reader is told when a button does nothing yet.
            EXPECT_EQ(test::readerView(named(button)).description.rfind("Unavailable", 0) == 0,
                      !c.bar)
                << c.title << " " << button;
        }
    }
}

TEST_F(MirrorWindowQuick, TryAgainSendsTheStartAgain) {
    mirror->begin("A", "Pixel");
    mirror->phase = ScreenPhase::ended;
    scene->grab();
    click(named("tryAgain"));
    EXPECT_EQ(sent, (std::vector<std::string>{"A: start", "A: start"}));
    EXPECT_EQ(*mirror->phase, ScreenPhase::waiting);
}

TEST_F(MirrorWindowQuick, TheBarDoesNothingUnlessLive) {
    mirror->begin("A", "Pixel");
    scene->grab();
    click(named("backControl"));
    EXPECT_EQ(sent, std::vector<std::string>{"A: start"});
    mirror->started("A", "Pixel");
    scene->grab();
    click(named("backControl"));
    click(named("notificationsControl"));
    EXPECT_EQ(sent, (std::vector<std::string>{"A: start", "A: pontil.screen.input",
                                              "A: pontil.screen.input"}));
    click(named("muteControl"));
    EXPECT_TRUE(*mirror->isMuted);
    EXPECT_EQ(named("muteControl")->property("tip").toString(),
              QStringLiteral("Play the phone's sound"));
}

// The keyboard alone. While the phone is live the picture sends every key
// to the phone, Tab and Escape too; Ctrl+Tab (Ctrl+Shift+Tab) leaves it for
// the bar, whose buttons Tab walks with a ring and a name and Space or
// Return press, and Tab comes round to the picture again. While the phone
// is not live Tab reaches "Try again", which Return presses, and the keys
// go back to the picture.
TEST_F(MirrorWindowQuick, TheKeyboardLeavesThePictureForTheBarByCtrlTab) {
    mirror->started("A", "Pixel");
    scene->grab();
    QQuickWindow* w = scene->root()->window();
    if (!test::activateForKeys(w))
        PONTIL_SKIP() << "the offscreen platform does not activate windows";
    auto focused = [w] { return w->activeFocusItem(); };
    auto ringShown = [&] {
        QQuickItem* ring =
            focused() ? test::findItem(focused(), QStringLiteral("focusRing")) : nullptr;
        return ring && ring->isVisible();
    };
    auto keys = [&] {
        std::vector<std::string> out;
        for (const auto& input : std::exchange(inputs, {})) {
            if (auto* key = std::get_if<ScreenInput::Key>(&input.event))
                out.push_back(key->name + (key->select ? "+select" : ""));
            else if (auto* text = std::get_if<ScreenInput::Text>(&input.event))
                out.push_back("text:" + text->text);
        }
        return out;
    };
    ASSERT_EQ(focused(), scene->root());

    QTest::keyClick(w, Qt::Key_Tab);
    QTest::keyClick(w, Qt::Key_Escape);
    QTest::keyClick(w, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(keys(), (std::vector<std::string>{"tab", "back", "tab+select"}));
    EXPECT_EQ(focused(), scene->root()) << "Tab is the phone's";

    QTest::keyClick(w, Qt::Key_Tab, Qt::ControlModifier);
    QStringList order, names;
    for (int i = 0; i < 10 && focused() != scene->root(); ++i) {
        order << focused()->objectName();
        EXPECT_TRUE(ringShown()) << focused()->objectName().toStdString();
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(focused());
        names << (a ? a->text(QAccessible::Name) : QString());
        QTest::keyClick(w, Qt::Key_Tab);
    }
    EXPECT_EQ(order.join(", ").toStdString(),
              "backControl, homeControl, recentsControl, notificationsControl, muteControl");
    EXPECT_EQ(
        names.join(", ").toStdString(),
        "Back (Esc or right-click), Home, Recent apps, Notifications, Mute the phone's sound");
    EXPECT_EQ(focused(), scene->root()) << "Tab comes round to the picture";
    EXPECT_TRUE(keys().empty()) << "walking the bar sends nothing";

    // Backwards into the bar; its buttons press; a key on a button is not
    // the phone's.
    QTest::keyClick(w, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(focused()->objectName(), "muteControl");
    QTest::keyClick(w, Qt::Key_Space);
    EXPECT_TRUE(*mirror->isMuted);
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_FALSE(*mirror->isMuted);
    QTest::keyClick(w, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(focused()->objectName(), "notificationsControl");
    QTest::keyClick(w, Qt::Key_Return);
    QTest::keyClick(w, Qt::Key_A);
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_EQ(keys(), std::vector<std::string>{"notifications"});

    // The phone stops sharing: Tab walks to "Try again"; Return presses it
    // and the keys are the picture's again.
    mirror->phase = ScreenPhase::ended;
    scene->grab();
    scene->root()->forceActiveFocus();
    sent.clear();
    QTest::keyClick(w, Qt::Key_Tab);
    ASSERT_EQ(focused()->objectName(), "tryAgain");
    EXPECT_TRUE(ringShown());
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_EQ(sent, std::vector<std::string>{"A: start"});
    EXPECT_EQ(focused(), scene->root());
}

// The bar from the keyboard in every phase. While the phone is not live
// Tab walks the window from the picture through "Try again", when it
// shows, and every button of the bar, each with a ring, round to the
// picture, and Shift+Tab walks the same stops back; live, Tab is the
// phone's and Ctrl+Tab (Ctrl+Shift+Tab) starts the walk.
TEST_F(MirrorWindowQuick, TabWalksTheBarInEveryPhase) {
    struct Case {
        const char* phase;
        std::function<void(ScreenMirror&)> to;
        Qt::KeyboardModifiers first;
        const char* stops;
    };
    const Case cases[] = {
        {"idle", [](auto&) {}, Qt::NoModifier,
         "backControl homeControl recentsControl notificationsControl muteControl picture"},
        {"asking", [](auto& m) { m.begin("A", "Pixel"); }, Qt::NoModifier,
         "backControl homeControl recentsControl notificationsControl muteControl picture"},
        {"live", [](auto& m) { m.started("A", "Pixel"); }, Qt::ControlModifier,
         "backControl homeControl recentsControl notificationsControl muteControl picture"},
        {"ended", [](auto& m) { m.phase = ScreenPhase::ended; }, Qt::NoModifier,
         "tryAgain backControl homeControl recentsControl notificationsControl muteControl "
         "picture"},
    };
    scene->grab();
    QQuickWindow* w = scene->root()->window();
    if (!test::activateForKeys(w))
        PONTIL_SKIP() << "the offscreen platform does not activate windows";
    auto walk = [&](Qt::Key key, Qt::KeyboardModifiers first) {
        QStringList stops;
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(w, key, i == 0 ? first : Qt::KeyboardModifiers());
            QQuickItem* at = w->activeFocusItem();
            if (at == scene->root()) {
                stops << "picture";
                break;
            }
            stops << (at ? at->objectName() : QStringLiteral("<none>"));
            EXPECT_TRUE(test::focusRingShown(at)) << stops.last().toStdString();
        }
        return stops;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        c.to(*mirror);
        scene->grab();
        scene->root()->forceActiveFocus(Qt::OtherFocusReason);
        const QStringList forward = walk(Qt::Key_Tab, c.first);
        EXPECT_EQ(forward.join(' ').toStdString(), c.stops);
        QStringList back = walk(Qt::Key_Backtab, c.first | Qt::ShiftModifier);
        std::reverse(back.begin(), back.end() - 1);
        EXPECT_EQ(back.join(' ').toStdString(), c.stops);
        EXPECT_TRUE(inputs.empty()) << "walking the window sends nothing to the phone";
    }
}

// While the phone is asked, a button the keyboard reached is dimmed and
// Space or Return on it does what a click does: nothing. It keeps the
// focus, and once the phone is live the same keys press it.
TEST_F(MirrorWindowQuick, ABarButtonReachedWhileAskingPressesOnceLive) {
    mirror->begin("A", "Pixel");
    scene->grab();
    QQuickWindow* w = scene->root()->window();
    if (!test::activateForKeys(w))
        PONTIL_SKIP() << "the offscreen platform does not activate windows";
    ASSERT_TRUE(test::tabTo(w, QStringLiteral("muteControl"), Qt::Key_Backtab, 3));
    EXPECT_FALSE(named("muteControl")->property("available").toBool());
    QTest::keyClick(w, Qt::Key_Space);
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_FALSE(*mirror->isMuted);
    ASSERT_TRUE(test::tabTo(w, QStringLiteral("backControl"), Qt::Key_Tab, 3));
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_EQ(sent, std::vector<std::string>{"A: start"});

    mirror->started("A", "Pixel");
    scene->grab();
    ASSERT_EQ(test::focusedName(w), "backControl");
    EXPECT_TRUE(named("backControl")->property("available").toBool());
    QTest::keyClick(w, Qt::Key_Return);
    ASSERT_EQ(inputs.size(), 1u);
    auto* key = std::get_if<ScreenInput::Key>(&inputs[0].event);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->name, "back");
    ASSERT_TRUE(test::tabTo(w, QStringLiteral("muteControl"), Qt::Key_Tab, 5));
    QTest::keyClick(w, Qt::Key_Space);
    EXPECT_TRUE(*mirror->isMuted);
}

TEST_F(MirrorWindowQuick, ALivePictureIsFittedOnBlack) {
    mirror->started("A", "Pixel");
    // 200 x 780 in a 400 x 780 surface: 100 black on each side.
    mirror->videoSize = PixelSize{200, 780};
    mirror->picture = halves(200, 780);
    QImage image = scene->grab();
    test::keepForReview(image, QStringLiteral("mirror-window-live"));
    test::expectAllNamed(scene->root()->window(), "live");
    ASSERT_GE(image.height(), 780);
    auto at = [&](int x, int y) { return image.pixelColor(x, y); };
    EXPECT_EQ(at(50, 390), QColor(Qt::black)) << "left bar";
    EXPECT_EQ(at(350, 390), QColor(Qt::black)) << "right bar";
    EXPECT_GT(at(150, 390).red(), 200);
    EXPECT_LT(at(150, 390).blue(), 60);
    EXPECT_GT(at(250, 390).blue(), 200);
    EXPECT_LT(at(250, 390).red(), 60);
}

TEST_F(MirrorWindowQuick, AClickOnThePictureIsATap) {
    mirror->started("A", "Pixel");
    mirror->videoSize = PixelSize{200, 780};
    scene->grab();
    click(named("surface"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "A: pontil.screen.input");
    // A click in the bar beside the picture sends nothing.
    QTest::mouseClick(scene->root()->window(), Qt::LeftButton, {}, QPoint(20, 390));
    EXPECT_EQ(sent.size(), 1u);
    // A right click anywhere is back.
    QTest::mouseClick(scene->root()->window(), Qt::RightButton, {}, QPoint(20, 390));
    EXPECT_EQ(sent.size(), 2u);
}

// A wheel turned away from the user, or two fingers pushed up a touchpad,
// swipes down the phone's screen, so its content scrolls the way every
// other window's does; likewise to the left.
TEST_F(MirrorWindowQuick, TheWheelScrollsThePhoneLikeAnyWindow) {
    struct Case {
        const char* name;
        QPoint angle, pixels;
        double toX, toY;
    };
    // The picture is 200 x 780 here; a wheel step counts 12 points.
    const Case cases[] = {
        {"wheel away", {0, 120}, {}, 0.5, 0.5 + 12.0 / 780},
        {"wheel towards", {0, -120}, {}, 0.5, 0.5 - 12.0 / 780},
        {"wheel to the left", {120, 0}, {}, 0.5 + 12.0 / 200, 0.5},
        {"wheel to the right", {-120, 0}, {}, 0.5 - 12.0 / 200, 0.5},
        {"touchpad away", {0, 120}, {0, 39}, 0.5, 0.55},
        {"touchpad to the left", {120, 0}, {20, 0}, 0.6, 0.5},
    };
    mirror->started("A", "Pixel");
    mirror->videoSize = PixelSize{200, 780};
    scene->grab();
    const QPointF at(200, 390);
    for (const auto& c : cases) {
        inputs.clear();
        QWheelEvent wheel(at, at, c.pixels, c.angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(scene->root()->window(), &wheel);
        queue->advance(MirrorSurface::kScrollPause);
        ASSERT_EQ(inputs.size(), 1u) << c.name;
        auto* swipe = std::get_if<ScreenInput::Swipe>(&inputs[0].event);
        ASSERT_TRUE(swipe) << c.name;
        EXPECT_DOUBLE_EQ(swipe->x, 0.5) << c.name;
        EXPECT_DOUBLE_EQ(swipe->y, 0.5) << c.name;
        EXPECT_NEAR(swipe->toX, c.toX, 1e-9) << c.name;
        EXPECT_NEAR(swipe->toY, c.toY, 1e-9) << c.name;
    }
}

// A window the phone brought up by itself holds the hand back until the
// user turns to it: a click on the picture, a typed letter, the wheel, a
// right click and the bar send nothing, and a press made while held sends
// nothing at its release either, after the turn. Then the hand is the
// phone's.
TEST_F(MirrorWindowQuick, AHeldWindowSendsThePhoneNothingUntilTheUserTurnsToIt) {
    mirror->started("A", "Pixel");
    mirror->videoSize = PixelSize{360, 800};
    scene->grab();
    QQuickWindow* w = scene->root()->window();
    const QPoint picture(200, 300);
    auto hand = [&] {
        QTest::mouseClick(w, Qt::LeftButton, {}, picture);
        QTest::keyClick(w, Qt::Key_A);
        QTest::mouseClick(w, Qt::RightButton, {}, picture);
        QWheelEvent turn(QPointF(picture), w->mapToGlobal(QPointF(picture)), {}, QPoint(0, 240),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w, &turn);
        click(named("homeControl"));
        queue->advance(std::chrono::seconds(1));
    };
    if (!test::activateForKeys(w))
        PONTIL_SKIP() << "the offscreen platform does not activate windows";

    bridge.holdInput(true);
    hand();
    QTest::mousePress(w, Qt::LeftButton, {}, picture);
    bridge.holdInput(false);
    QTest::mouseRelease(w, Qt::LeftButton, {}, picture);
    EXPECT_EQ(sent, std::vector<std::string>{}) << "held";

    hand();
    std::vector<std::string> actions;
    for (const auto& input : inputs)
        actions.push_back(input.toPacket().readString("action").value_or("?"));
    EXPECT_EQ(actions, (std::vector<std::string>{"tap", "text", "key", "key", "swipe"}));
}

// The window on a screen shorter than its 820 points: with its frame it
// stays in the screen's free area, where its bar of phone buttons can be
// reached, whether placed anew or at a place kept from a taller screen, and
// the fit to the video keeps it there.
TEST(MirrorWindowPlace, StaysWithinAShortScreen) {
    struct Case {
        const char* kept;
    };
    for (const Case& c : {Case{""}, Case{"-50 -300 400 2000"}}) {
        SCOPED_TRACE(c.kept);
        auto queue = std::make_shared<ManualMainQueue>();
        auto defaults = Defaults::inMemory();
        if (*c.kept) defaults->set(MirrorWindowLook::kPlaceKey, JSONValue(std::string(c.kept)));
        QQmlEngine engine;
        UiModule::prepare(engine);
        QuickScreenWindowController controller(engine,
                                               std::make_shared<ScreenMirror>(queue, defaults),
                                               queue, defaults, std::make_shared<FakePasteboard>());
        controller.show();
        QQuickWindow* window = controller.window();
        ASSERT_TRUE(window);
        const QRect free = window->screen()->availableGeometry();
        ASSERT_LT(free.height(), MirrorWindowLook::kHeight) << "the screen must be the shorter";
        auto within = [&] { return free.contains(window->frameGeometry()); };
        // Its frame is known from its first drawn frame on.
        EXPECT_TRUE(QTest::qWaitFor(within, 5000)) << window->frameGeometry().height();
        controller.fit(PixelSize{360, 800});
        // The bar is the content's bottom, inside the window and so on screen.
        auto* bar = test::findItem(window->contentItem(), QStringLiteral("controlBar"));
        ASSERT_TRUE(bar);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return within() &&
                       int(bar->mapToScene(QPointF(0, bar->height())).y()) == window->height();
            },
            5000))
            << window->frameGeometry().height();
        EXPECT_NEAR(double(window->width()) / window->height(), 0.45, 1.0 / window->height());
    }
}

}  // namespace
}  // namespace pontil

// The remote desktop window itself, offscreen, over a real session whose
// packets are recorded: closing lets go and stops, a later show builds a
// fresh window where the last one was left, the title is the name as it was
// when shown, fitting keeps the width and top edge, the status panel and a
// picture, rendered light and dark.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWindow>
#include <algorithm>

#include "Pontil/screen/DesktopInput.h"
#include "Pontil/screen/MacKeys.h"
#include "Pontil/screen/qml/QuickRemoteDesktopWindowController.h"
#include "Pontil/screen/qml/RemoteDesktopBridge.h"
#include "Pontil/screen/qml/ScreenWindowGuard.h"
#include "Pontil/ui/qml/QuickTheme.h"
#include "Pontil/ui/qml/UiModule.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "PontilKit/messages/Screen.h"
#include "tests/screen/qml/PaintedPicture.h"
#include "tests/support/Needs.h"
#include "tests/support/QuickItems.h"

namespace pontil {
namespace {

const std::string kStudioId = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb3";

// What a packet says, briefly: "start", "stop", "release", "key KeyA up".
std::string said(const NetworkPacket& packet) {
    if (auto request = Screen::request(packet)) return std::string(request->action.rawValue());
    std::string line = packet.readString("action").value_or("");
    if (line == "key")
        line += " " + packet.readString("code").value_or("") +
                (packet.readBool("down").value_or(false) ? " down" : " up");
    return line.empty() ? packet.type : line;
}

// Four quadrants: red, green / blue, white.
std::shared_ptr<const Picture> quadrants(int width, int height) {
    return test::paintedPicture(width, height, [&](int x, int y) -> uint32_t {
        const bool right = x >= width / 2, low = y >= height / 2;
        return !low ? (right ? 0x00C000 : 0xE00000) : (right ? 0xFFFFFF : 0x0000E0);
    });
}

class RemoteDesktopWindowQuick : public testing::Test {
  protected:
    void SetUp() override {
        UiModule::prepare(engine);
        desktop->send = [this](const std::string& id, const NetworkPacket& packet) {
            sent.push_back(id + ": " + said(packet));
            return true;
        };
    }
    void TearDown() override { QuickTheme::instance()->setAppearance(QuickTheme::Light); }

    // The user closing the window, and the deferred deletions after it.
    void close() {
        ASSERT_TRUE(controller.window());
        controller.window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    QQuickItem* named(const char* name) {
        QQuickItem* item = test::findItem(controller.window()->contentItem(), QLatin1String(name));
        EXPECT_NE(item, nullptr) << name;
        return item;
    }
    QImage grab() {
        QCoreApplication::processEvents();
        return controller.window()->grabWindow();
    }
    std::vector<std::string> take() { return std::exchange(sent, {}); }
    // The user has seen the window as it is: it takes no press in its
    // first moment on screen or after a change of shape.
    void seen() { QTest::qWait(ScreenWindowGuard::kInterval + 100); }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<RemoteDesktop> desktop = std::make_shared<RemoteDesktop>(queue);
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    QQmlEngine engine;
    QuickRemoteDesktopWindowController controller{engine, desktop, defaults};
    std::vector<std::string> sent;
};

TEST_F(RemoteDesktopWindowQuick, ClosingLetsGoAndStopsAndTheNextShowIsFreshWhereItWasLeft) {
    desktop->begin(kStudioId, "Studio");
    desktop->started(kStudioId, "Studio", std::nullopt);
    controller.show();
    ASSERT_TRUE(controller.window());
    EXPECT_EQ(controller.window()->size(), QSize(1100, 700)) << "the first window's size";
    controller.bridge()->key(*MacKeys::code("KeyA"), true);
    controller.window()->setGeometry(40, 50, 900, 560);
    take();

    close();
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_EQ(take(), (std::vector<std::string>{kStudioId + ": key KeyA up",
                                                kStudioId + ": release", kStudioId + ": stop"}));
    EXPECT_EQ(*desktop->phase, ScreenPhase::idle);
    EXPECT_EQ(defaults->string(std::string(RemoteDesktopWindowLook::kPlaceKey)),
              std::optional<std::string>("40 50 900 560"));

    desktop->begin(kStudioId, "Studio");
    controller.show();
    ASSERT_TRUE(controller.window());
    EXPECT_EQ(controller.window()->geometry(), QRect(40, 50, 900, 560));
    EXPECT_TRUE(named("statusPanel")->isVisible()) << "a fresh window shows no old picture";
    EXPECT_EQ(named("statusTitle")->property("text").toString(), "Connecting to Studio");
}

TEST_F(RemoteDesktopWindowQuick, TheTitleIsTheNameAsItWasWhenShown) {
    desktop->begin(kStudioId, "Studio");
    controller.show();
    EXPECT_EQ(controller.window()->title(), "Studio's screen");
    desktop->deviceName = "Loft";
    EXPECT_EQ(controller.window()->title(), "Studio's screen") << "a rename leaves it";
    controller.show();
    EXPECT_EQ(controller.window()->title(), "Loft's screen") << "showing it again takes the name";
}

TEST_F(RemoteDesktopWindowQuick, FittingKeepsTheWidthAndTopEdge) {
    desktop->begin(kStudioId, "Studio");
    controller.fit({1920, 1080});
    EXPECT_EQ(controller.window(), nullptr) << "no window before the first show";
    controller.show();
    controller.window()->setGeometry(100, 80, 1000, 700);
    controller.fit({1920, 1080});
    EXPECT_EQ(controller.window()->geometry(), QRect(100, 80, 1000, 563));
    controller.fit({});
    EXPECT_EQ(controller.window()->geometry(), QRect(100, 80, 1000, 563)) << "an empty size";
    EXPECT_EQ(defaults->string(std::string(RemoteDesktopWindowLook::kPlaceKey)),
              std::optional<std::string>("100 80 1000 563"));
}

TEST_F(RemoteDesktopWindowQuick, TheStatusPanelAndTryAgainRenderedLightAndDark) {
    struct Case {
        const char* name;
        std::function<void()> to;
        QString title;
        bool tryAgain;
    } cases[] = {
        {"not-connected", [] {}, "Not connected", false},
        {"connecting", [&] { desktop->begin(kStudioId, "Studio"); }, "Connecting to Studio", false},
        {"stopped", [&] { desktop->phase = ScreenPhase::ended; }, "Screen sharing stopped", true},
    };
    controller.show();
    for (const auto& c : cases) {
        c.to();
        for (auto appearance : {QuickTheme::Light, QuickTheme::Dark}) {
            QuickTheme::instance()->setAppearance(appearance);
            QImage image = grab();
            ASSERT_FALSE(image.isNull());
            test::keepForReview(image,
                                QStringLiteral("remote-desktop-status-%1-%2")
                                    .arg(c.name)
                                    .arg(appearance == QuickTheme::Light ? "light" : "dark"));
            EXPECT_TRUE(named("statusPanel")->isVisible()) << c.name;
            EXPECT_EQ(named("statusTitle")->property("text").toString(), c.title);
            EXPECT_EQ(named("tryAgain")->isVisible(), c.tryAgain) << c.name;
        }
        test::expectAllNamed(controller.window(), QLatin1String(c.name));
    }
    take();
    seen();
    QQuickItem* again = named("tryAgain");
    const QPoint at = again->mapToScene(QPointF(again->width() / 2, again->height() / 2)).toPoint();
    QTest::mouseClick(controller.window(), Qt::LeftButton, {}, at);
    EXPECT_EQ(take(), std::vector<std::string>{kStudioId + ": start"});
    EXPECT_EQ(*desktop->phase, ScreenPhase::waiting);
}

// Over the live picture every key goes to the other computer, Tab and
// Escape too. Once the session has ended nothing reaches that computer and
// the keys are the window's: Tab reaches "Try again", ringed and named,
// Return presses it, and the keys go back to the picture.
TEST_F(RemoteDesktopWindowQuick, KeysAreTheComputersUntilTheSessionEndsThenTabReachesTryAgain) {
    desktop->begin(kStudioId, "Studio");
    desktop->started(kStudioId, "Studio", std::nullopt);
    controller.show();
    desktop->picture = quadrants(1600, 900);
    grab();
    QQuickWindow* w = controller.window();
    if (!test::activateForKeys(w))
        PONTIL_SKIP() << "the offscreen platform does not activate windows";
    // A key as X delivers it, with its scan code, pressed and let go.
    auto stroke = [w](Qt::Key key, const char* code) {
        for (auto type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::NoModifier, quint32(*MacKeys::code(code)), 0, 0);
            QCoreApplication::sendEvent(w, &event);
        }
    };
    auto focused = [w] { return w->activeFocusItem(); };
    take();

    stroke(Qt::Key_Tab, "Tab");
    stroke(Qt::Key_Escape, "Escape");
    EXPECT_EQ(take(), (std::vector<std::string>{
                          kStudioId + ": key Tab down", kStudioId + ": key Tab up",
                          kStudioId + ": key Escape down", kStudioId + ": key Escape up"}));
    EXPECT_EQ(focused(), named("remoteDesktop"));

    desktop->phase = ScreenPhase::ended;
    grab();
    stroke(Qt::Key_Tab, "Tab");
    ASSERT_EQ(focused(), named("tryAgain"));
    QQuickItem* ring = test::findItem(focused(), QStringLiteral("focusRing"));
    EXPECT_TRUE(ring && ring->isVisible());
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(focused());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text(QAccessible::Name), "Try again");
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_EQ(take(), std::vector<std::string>{kStudioId + ": start"});
    EXPECT_EQ(focused(), named("remoteDesktop"));
}

TEST_F(RemoteDesktopWindowQuick, APictureFillsItsPlaceOnBlackWithTheQuadrantsInPlace) {
    desktop->begin(kStudioId, "Studio");
    desktop->started(kStudioId, "Studio", std::nullopt);
    controller.show();
    // 1600 x 900 in 1100 x 700: 1100 x 618.75, 40.6 black above and below.
    desktop->picture = quadrants(1600, 900);
    for (auto appearance : {QuickTheme::Light, QuickTheme::Dark}) {
        QuickTheme::instance()->setAppearance(appearance);
        QImage image = grab();
        ASSERT_EQ(image.size() / image.devicePixelRatio(), QSize(1100, 700));
        test::keepForReview(image, QStringLiteral("remote-desktop-picture-%1")
                                       .arg(appearance == QuickTheme::Light ? "light" : "dark"));
        test::expectAllNamed(controller.window(), "picture");
        EXPECT_FALSE(named("statusPanel")->isVisible());
        const double r = image.devicePixelRatio();
        auto at = [&](int x, int y) {
            return image.pixelColor(int(x * r), int(y * r)).rgb() & 0xFFFFFF;
        };
        struct Probe {
            int x, y;
            QRgb rgb;
        } probes[] = {
            {550, 20, 0x000000},  {550, 680, 0x000000}, {275, 200, 0xE00000},
            {825, 200, 0x00C000}, {275, 500, 0x0000E0}, {825, 500, 0xFFFFFF},
        };
        for (const auto& p : probes)
            EXPECT_EQ(at(p.x, p.y), p.rgb) << p.x << "," << p.y << ": " << std::hex << at(p.x, p.y);
    }
}

// Passing over the picture while another window has the focus leaves the
// other computer's pointer where it is; a press there still counts, with
// its drag, and once the window is active again a move is sent.
TEST_F(RemoteDesktopWindowQuick, MovesWithoutAButtonOnlyWhileTheWindowIsActive) {
    desktop->begin(kStudioId, "Studio");
    desktop->started(kStudioId, "Studio", std::nullopt);
    controller.show();
    desktop->picture = quadrants(1600, 900);
    grab();
    QWindow other;
    other.resize(200, 100);
    other.show();
    other.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &other; }));
    ASSERT_FALSE(controller.window()->isActive());
    take();
    auto moves = [](const std::vector<std::string>& lines) {
        return std::count(lines.begin(), lines.end(), kStudioId + ": moveTo");
    };

    QTest::mouseMove(controller.window(), QPoint(500, 300));
    QTest::mouseMove(controller.window(), QPoint(520, 320));
    EXPECT_EQ(take(), std::vector<std::string>{}) << "hovering an inactive window";

    seen();
    QTest::mousePress(controller.window(), Qt::LeftButton, {}, QPoint(520, 320));
    QTest::mouseMove(controller.window(), QPoint(540, 340));
    QTest::mouseRelease(controller.window(), Qt::LeftButton, {}, QPoint(540, 340));
    auto drag = take();
    EXPECT_GE(moves(drag), 2) << testing::PrintToString(drag);
    EXPECT_EQ(std::count(drag.begin(), drag.end(), kStudioId + ": button"), 2)
        << testing::PrintToString(drag);

    controller.window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.window()->isActive(); }));
    QTest::mouseMove(controller.window(), QPoint(600, 400));
    QTest::mouseMove(controller.window(), QPoint(610, 410));
    EXPECT_GE(moves(take()), 1) << "hovering the active window";
}

// A window the computer brought up by itself holds the hand back until the
// user turns to it: moves, a click, the wheel and keys send nothing, and a
// press made while held sends neither its drag nor its release after the
// turn. Turning to the window gives the computer the hand.
TEST_F(RemoteDesktopWindowQuick, AnUnaskedWindowSendsTheComputerNothingUntilTheUserTurnsToIt) {
    desktop->started(kStudioId, "Studio", std::nullopt);
    controller.showUnasked();
    ASSERT_TRUE(controller.window());
    desktop->picture = quadrants(1600, 900);
    grab();
    RemoteDesktopBridge& bridge = *controller.bridge();
    // The offscreen platform activates every window it shows: what the
    // desktop's window manager does not do here is played by holding.
    bridge.holdInput(true);
    auto hand = [&] {
        bridge.move(500, 300);
        bridge.press(Qt::LeftButton, 500, 300, true);
        bridge.press(Qt::LeftButton, 500, 300, false);
        bridge.wheel(0, 120, 0, 0);
        bridge.key(*MacKeys::code("KeyA"), true);
        bridge.key(*MacKeys::code("KeyA"), false);
    };
    take();
    hand();
    bridge.press(Qt::RightButton, 500, 300, true);
    bridge.key(*MacKeys::code("ShiftLeft"), true);
    bridge.holdInput(false);
    bridge.move(520, 320);
    bridge.press(Qt::RightButton, 520, 320, false);
    bridge.key(*MacKeys::code("ShiftLeft"), false);
    EXPECT_EQ(take(), std::vector<std::string>{}) << "held";

    hand();
    EXPECT_EQ(take(), (std::vector<std::string>{
                          kStudioId + ": moveTo", kStudioId + ": moveTo", kStudioId + ": button",
                          kStudioId + ": moveTo", kStudioId + ": button", kStudioId + ": scroll",
                          kStudioId + ": key KeyA down", kStudioId + ": key KeyA up"}));
}

// The window the user asked for (View screen) is not held; one the
// computer's stream brought up is, until the user clicks it once it has
// been seen (its activation alone is not enough); a stream that starts
// while it shows leaves it as it is.
TEST_F(RemoteDesktopWindowQuick, OnlyTheUsersAskOrTurnLetsTheHandThrough) {
    desktop->begin(kStudioId, "Studio");
    controller.show();
    ASSERT_TRUE(controller.window());
    EXPECT_FALSE(controller.bridge()->inputHeld()) << "asked for";
    desktop->started(kStudioId, "Studio", std::nullopt);
    controller.showUnasked();
    EXPECT_FALSE(controller.bridge()->inputHeld()) << "a stream into the asked window";
    close();

    desktop->started(kStudioId, "Studio", std::nullopt);
    controller.showUnasked();
    ASSERT_TRUE(controller.window());
    EXPECT_TRUE(controller.bridge()->inputHeld()) << "brought up by the computer";
    QWindow other;
    other.resize(200, 100);
    other.show();
    other.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &other; }));
    EXPECT_TRUE(controller.bridge()->inputHeld()) << "another window has the keyboard";
    // Activated, it still holds: the window manager activates a window
    // before it hands over the click that did, which is not the computer's.
    seen();
    controller.window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.window()->isActive(); }));
    EXPECT_TRUE(controller.bridge()->inputHeld()) << "activated without a click";
    take();
    QTest::mouseClick(controller.window(), Qt::LeftButton, {}, QPoint(500, 300));
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller.bridge()->inputHeld()) << "the user clicked it once seen";
    EXPECT_EQ(take(), std::vector<std::string>{}) << "the click that turned to it";
}

// Another computer that takes over a session the user gave the hand to
// does not inherit it: its first keys are held back until the user clicks
// the window (that click unsent too), even with the window active.
TEST_F(RemoteDesktopWindowQuick, AComputerTakingTheSessionOverDoesNotInheritTheHand) {
    const std::string den = "dddddddddddddddddddddddddddddd04";
    desktop->begin(kStudioId, "Studio");
    desktop->started(kStudioId, "Studio", std::nullopt);
    controller.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller.window(), 10000));
    desktop->picture = quadrants(1600, 900);
    grab();
    auto type = [&] {
        controller.bridge()->key(*MacKeys::code("KeyA"), true);
        controller.bridge()->key(*MacKeys::code("KeyA"), false);
    };
    take();
    type();
    EXPECT_EQ(take(), (std::vector<std::string>{kStudioId + ": key KeyA down",
                                                kStudioId + ": key KeyA up"}));

    desktop->started(den, "Den", std::nullopt);
    controller.showUnasked();
    take();
    type();
    EXPECT_EQ(take(), std::vector<std::string>{}) << "the new computer got the user's keys";
    seen();
    QTest::mouseClick(controller.window(), Qt::LeftButton, {}, QPoint(500, 300));
    QCoreApplication::processEvents();
    EXPECT_EQ(take(), std::vector<std::string>{}) << "the click that turned to it";
    type();
    EXPECT_EQ(take(), (std::vector<std::string>{den + ": key KeyA down", den + ": key KeyA up"}));
}

}  // namespace
}  // namespace pontil

// The TV remote window offscreen over a real model and a fake TV: its keys,
// pad and typing reach the TV as "pontil.remote", the capture ends on every
// way out, and the window follows its TV's presence and retargets.
#include <QAccessible>

#include "Pontil/media/qml/QuickTvRemoteWindowController.h"
#include "Pontil/media/qml/TvRemoteBridge.h"
#include "tests/media/qml/MediaQuickFixture.h"
#include "tests/support/Needs.h"

namespace pontil {
namespace {

const std::string kTv = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb1";
const std::string kOtherTv = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb2";

class TvRemoteWindowQuick : public test::MediaQuick {
  public:
    TvRemoteWindowQuick()
        : controller(std::dynamic_pointer_cast<QuickTvRemoteWindowController>(
              app.model->components().remoteWindow)) {}
    // Opens the remote the way the panel's "Remote" tile does.
    void open(const std::string& id) { app.model->showRemote(id); }

    QQuickWindow* window() { return controller->window(); }
    QQuickItem* find(const QString& name) { return test::findItem(window()->contentItem(), name); }
    void press(const QString& name) {
        QQuickItem* target = find(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        window()->grabWindow();
        QTest::mouseClick(
            window(), Qt::LeftButton, {},
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    // The commands the TV got, one line each: a key's name, "text:…",
    // "click", "move", "scroll".
    static std::vector<std::string> commands(const test::FakeDevice& device) {
        std::vector<std::string> out;
        for (const auto& packet : device.channel->packets()) {
            auto remote = TvRemote::fromPacket(packet);
            if (!remote) continue;
            if (auto* key = std::get_if<TvRemote::Key>(&remote->command))
                out.push_back(key->name);
            else if (auto* text = std::get_if<TvRemote::Text>(&remote->command))
                out.push_back("text:" + text->text);
            else if (std::holds_alternative<TvRemote::Click>(remote->command))
                out.push_back("click");
            else
                out.push_back("other");
        }
        return out;
    }
    bool holding() { return controller->bridge()->holding(); }
    void capture() {
        press("touchpad");
        ASSERT_TRUE(holding());
    }

    std::shared_ptr<QuickTvRemoteWindowController> controller;
};

TEST_F(TvRemoteWindowQuick, OpensFixedAndTitledForItsTv) {
    connect(kTv, "Den", DeviceType::tv);
    open(kTv);
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(window()->title(), "Den remote");
    EXPECT_EQ(window()->minimumSize(), QSize(360, 560));
    EXPECT_EQ(window()->maximumSize(), QSize(360, 560));
    EXPECT_TRUE(controller->bridge()->present());
}

TEST_F(TvRemoteWindowQuick, KeysPadAndTypingReachTheTv) {
    auto& den = connect(kTv, "Den", DeviceType::tv);
    open(kTv);
    for (const char* key : {"keyUp", "keyOk", "keyHome", "keyVolumeUp", "keyMute", "keyPlayPause",
                            "keyNext", "keyBack"})
        press(key);
    QTest::keyClick(window(), Qt::Key_A);
    QTest::keyClick(window(), Qt::Key_Escape);
    QTest::keyClick(window(), Qt::Key_Return);
    QTest::keyClick(window(), Qt::Key_F5);
    capture();
    press("touchpad");
    QTest::mouseClick(window(), Qt::RightButton, {},
                      find("touchpad")->mapToScene(QPointF(20, 20)).toPoint());
    EXPECT_EQ(commands(den), (std::vector<std::string>{"up", "select", "home", "volumeUp", "mute",
                                                       "playPause", "next", "back", "text:a",
                                                       "back", "select", "click", "back"}));
}

// The keyboard alone: Tab walks every key of the remote in reading order,
// each with its focus ring and a name a screen reader reads, and comes back
// round to the touchpad; Space and Return press the focused key, and the
// TV's own keys (arrows, Return, Escape, Backspace, typing) reach the TV
// wherever the focus is. A click on a key leaves the focus where it was;
// while the touchpad holds the pointer it keeps Tab.
TEST_F(TvRemoteWindowQuick, KeyboardWalksEveryKeyAndDrivesTheTv) {
    auto& den = connect(kTv, "Den", DeviceType::tv);
    open(kTv);
    QQuickWindow* w = window();
    ASSERT_NE(w, nullptr);
    if (!test::activateForKeys(w))
        PONTIL_SKIP() << "the offscreen platform does not activate windows";
    auto focused = [w] {
        return w->activeFocusItem() ? w->activeFocusItem()->objectName().toStdString() : "";
    };
    auto ringShown = [w] {
        QQuickItem* ring = w->activeFocusItem()
                               ? test::findItem(w->activeFocusItem(), QStringLiteral("focusRing"))
                               : nullptr;
        return ring && ring->isVisible();
    };
    ASSERT_EQ(focused(), "touchpad");
    EXPECT_FALSE(ringShown()) << "no ring until the keyboard moves the focus";

    QStringList order, names;
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(w, Qt::Key_Tab);
        if (focused() == "touchpad") break;
        order << QString::fromStdString(focused());
        EXPECT_TRUE(ringShown()) << focused();
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w->activeFocusItem());
        names << (a ? a->text(QAccessible::Name) : QString());
    }
    EXPECT_EQ(order.join(", ").toStdString(),
              "keyUp, keyLeft, keyOk, keyRight, keyDown, keyBack, keyHome, keyMenu, keyMute, "
              "keyVolumeDown, keyVolumeUp, keyPrevious, keyPlayPause, keyNext");
    EXPECT_EQ(names.join(", ").toStdString(),
              "Up, Left, OK, Right, Down, Back, Home, Menu, Mute, Volume down, Volume up, "
              "Previous, Play or pause, Next");
    EXPECT_EQ(focused(), "touchpad") << "Tab comes back round to the touchpad";
    EXPECT_TRUE(ringShown()) << "the touchpad reached by Tab";
    EXPECT_TRUE(commands(den).empty()) << "Tab sends nothing";

    // Shift+Tab back to "Next": Space and Return press it; the TV's keys
    // and typing still go to the TV from there.
    QTest::keyClick(w, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(focused(), "keyNext");
    QTest::keyClick(w, Qt::Key_Space);
    QTest::keyClick(w, Qt::Key_Return);
    QTest::keyClick(w, Qt::Key_Up);
    QTest::keyClick(w, Qt::Key_Escape);
    QTest::keyClick(w, Qt::Key_Backspace);
    QTest::keyClick(w, Qt::Key_X);
    EXPECT_EQ(focused(), "keyNext");
    EXPECT_EQ(commands(den),
              (std::vector<std::string>{"next", "next", "up", "back", "delete", "text:x"}));

    // A click on a key presses it and leaves the focus on "Next".
    press("keyHome");
    EXPECT_EQ(focused(), "keyNext");
    EXPECT_EQ(commands(den).back(), "home");

    // While the pad holds the pointer it keeps Tab, and the capture.
    capture();
    ASSERT_EQ(focused(), "touchpad");
    QTest::keyClick(w, Qt::Key_Tab);
    QTest::keyClick(w, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), "touchpad");
    EXPECT_TRUE(holding());
    EXPECT_EQ(commands(den).back(), "home") << "Tab sends nothing";
}

TEST_F(TvRemoteWindowQuick, CaptureEndsOnEveryWayOut) {
    auto& den = connect(kTv, "Den", DeviceType::tv);
    connect(kOtherTv, "Attic", DeviceType::tv);
    open(kTv);
    EXPECT_EQ(test::findItem(window()->contentItem(), "padLabel")->property("text").toString(),
              "Click to use the pointer");

    capture();
    EXPECT_EQ(find("padLabel")->property("text").toString(), "Press Ctrl to let go");
    QTest::keyPress(window(), Qt::Key_Control, Qt::ControlModifier);
    QTest::keyRelease(window(), Qt::Key_Control, Qt::NoModifier);
    EXPECT_FALSE(holding()) << "Ctrl";

    capture();
    window()->hide();
    EXPECT_FALSE(holding()) << "hidden";
    open(kTv);

    capture();
    open(kOtherTv);
    EXPECT_FALSE(holding()) << "retargeted";
    EXPECT_EQ(window()->title(), "Attic remote");
    open(kTv);

    capture();
    disconnect(den);
    EXPECT_FALSE(holding()) << "the TV left";
}

TEST_F(TvRemoteWindowQuick, FollowsTheTvsPresence) {
    auto& den = connect(kTv, "Den", DeviceType::tv);
    open(kTv);
    window()->grabWindow();
    EXPECT_FALSE(find("remoteAbsent")->isVisible());
    MediaPlayer player("Kodi");
    player.title = "Big Buck Bunny";
    player.isPlaying = true;
    player.length = 600'000;
    player.position = 120'000;
    play(kTv, player);
    window()->grabWindow();
    EXPECT_TRUE(find("remoteNowPlaying")->isVisible());
    for (auto appearance : {QuickTheme::Light, QuickTheme::Dark}) {
        QuickTheme::instance()->setAppearance(appearance);
        test::keepForReview(
            window()->grabWindow(),
            QStringLiteral("tv-remote-%1").arg(appearance == QuickTheme::Dark ? "dark" : "light"));
    }
    test::expectAllNamed(window(), "tv remote");
    QuickTheme::instance()->setAppearance(QuickTheme::Light);

    disconnect(den);
    window()->grabWindow();
    EXPECT_TRUE(find("remoteAbsent")->isVisible());
    EXPECT_FALSE(find("remotePad")->isVisible());
    EXPECT_TRUE(window()->isVisible()) << "the window stays open";
    press("keyHome");  // hidden: nothing reaches anyone
    for (auto appearance : {QuickTheme::Light, QuickTheme::Dark}) {
        QuickTheme::instance()->setAppearance(appearance);
        test::keepForReview(window()->grabWindow(),
                            QStringLiteral("tv-remote-not-connected-%1")
                                .arg(appearance == QuickTheme::Dark ? "dark" : "light"));
    }
    test::expectAllNamed(window(), "tv remote, not connected");
    QuickTheme::instance()->setAppearance(QuickTheme::Light);

    auto& back = connect(kTv, "Den", DeviceType::tv);
    window()->grabWindow();
    EXPECT_FALSE(find("remoteAbsent")->isVisible());
    press("keyHome");
    EXPECT_EQ(commands(back), (std::vector<std::string>{"home"}));
    EXPECT_TRUE(commands(den).empty());
}

TEST_F(TvRemoteWindowQuick, UnpairedTvGetsNoWindowAndNoCommands) {
    auto& den = connect(kTv, "Den", DeviceType::tv, test::Pairing::none);
    open(kTv);
    EXPECT_EQ(window(), nullptr) << "the model opens remotes of paired TVs only";
    // Shown anyway (the pairing ended in between): nothing can be sent.
    controller->show(kTv, "Den");
    window()->grabWindow();
    EXPECT_TRUE(find("remoteAbsent")->isVisible());
    controller->bridge()->key("home");
    EXPECT_TRUE(commands(den).empty());
}

}  // namespace
}  // namespace pontil

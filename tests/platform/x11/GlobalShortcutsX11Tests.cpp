// The hot keys' real grabs on an X server of the program's own (Xvfb, see
// X11Session.h), with key presses played by xdotool and a table
// whose actions note the letter they stand for.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>

#include "Pontil/core/GlobalShortcuts.h"
#include "Pontil/platform/linux/QtMainQueue.h"
#include "Pontil/platform/linux/X11HotKeys.h"
#include "tests/support/Needs.h"
#include "tests/support/TestFiles.h"
#include "tests/support/X11Session.h"

// Xlib's macros (Status, Bool, None) break Qt's headers: it comes last.
#include <X11/Xlib.h>

namespace pontil {
namespace {

// Set by main once the X server runs; empty when it could not start.
std::string gDisplay;

constexpr uint32_t kLetters[] = {0x61, 0x63, 0x66, 0x6d, 0x72};  // a c f m r

bool play(const std::string& keys) {
    auto command = "DISPLAY=" + gDisplay + " xdotool " + keys + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

class GlobalShortcutsX11 : public testing::Test {
  protected:
    void SetUp() override {
        if (gDisplay.empty()) PONTIL_SKIP() << "no X server (Xvfb) could be started";
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
            PONTIL_SKIP() << "xdotool is not installed";
        queue = std::make_shared<QtMainQueue>();
        std::vector<GlobalShortcuts::Shortcut> table;
        for (auto key : kLetters)
            table.push_back({0, key, "", "", [this, key] { ran.push_back(char(key)); }});
        shortcuts = std::make_shared<GlobalShortcuts>(table, X11HotKeys::forDesktop(), queue);
    }
    void TearDown() override {
        shortcuts.reset();
        QCoreApplication::processEvents();
    }
    // Runs the event loop until `count` actions ran, or a generous deadline.
    std::string waitForRuns(size_t count) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ran.size() < count && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return std::exchange(ran, {});
    }
    // Control+alt with each letter of `letters`, in one xdotool run.
    bool press(const std::string& letters) {
        std::string keys = "key";
        for (char letter : letters) keys += std::string(" ctrl+alt+") + letter;
        return play(keys);
    }

    std::shared_ptr<QtMainQueue> queue;
    std::shared_ptr<GlobalShortcuts> shortcuts;
    std::string ran;
};

TEST_F(GlobalShortcutsX11, APressRunsItsActionOnceAlsoWithNumLockOn) {
    shortcuts->setEnabled(true);
    ASSERT_EQ(shortcuts->grabbed().size(), 5u);
    // A second key behind each press: a doubled run would show before it.
    ASSERT_TRUE(press("rm"));
    EXPECT_EQ(waitForRuns(2), "rm");
    ASSERT_TRUE(play("key Num_Lock"));
    ASSERT_TRUE(press("rm"));
    EXPECT_EQ(waitForRuns(2), "rm");
    ASSERT_TRUE(play("key Num_Lock"));
}

TEST_F(GlobalShortcutsX11, OffStopsAllFiveAndOnBringsThemBack) {
    shortcuts->setEnabled(true);
    shortcuts->setEnabled(false);
    // xdotool returns once the server has taken the presses, so none of
    // these can still reach the table after the keys are grabbed again.
    ASSERT_TRUE(press("acfmr"));
    QCoreApplication::processEvents();
    shortcuts->setEnabled(true);
    ASSERT_TRUE(press("acfmr"));
    EXPECT_EQ(waitForRuns(5), "acfmr");
}

TEST_F(GlobalShortcutsX11, AKeyAnotherClientGrabbedFirstLeavesTheOtherFour) {
    // Another X client holds control+alt+C in every lock combination.
    xcb_connection_t* other = xcb_connect(gDisplay.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    auto root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_TRUE(x11);
    auto keycode = uint8_t(XKeysymToKeycode(x11->display(), 0x63));
    const std::vector<uint16_t> locks{0, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK,
                                      XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK};
    for (uint16_t lock : locks) {
        auto cookie =
            xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | lock,
                                 keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        ASSERT_EQ(xcb_request_check(other, cookie), nullptr);
    }

    shortcuts->setEnabled(true);
    EXPECT_EQ(shortcuts->grabbed(), (std::vector<int>{1, 3, 4, 5}));
    ASSERT_TRUE(press("acfmr"));
    EXPECT_EQ(waitForRuns(4), "afmr");
    xcb_disconnect(other);
}

}  // namespace
}  // namespace pontil

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // An X server of our own for the whole program.
    std::unique_ptr<pontil::test::XvfbDisplay> server;
    bool listing = GTEST_FLAG_GET(list_tests);
    if (!listing && pontil::test::installed("Xvfb")) {
        server = std::make_unique<pontil::test::XvfbDisplay>("640x480x24");
        if (server->started()) pontil::gDisplay = server->name();
    }
    int result;
    if (listing || pontil::gDisplay.empty()) {
        result = RUN_ALL_TESTS();
    } else {
        qputenv("DISPLAY", QByteArray::fromStdString(pontil::gDisplay));
        qputenv("QT_QPA_PLATFORM", "xcb");
        // A bus address where none listens, for this program and what it
        // starts: without one, Qt's bus library would start a bus for the
        // display, left running after the test.
        static pontil::test::TempFolder busless;
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                QByteArray::fromStdString("unix:path=" + (busless.path() / "no-bus").string()));
        QGuiApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}

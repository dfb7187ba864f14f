#include <gtest/gtest.h>
#include <signal.h>

#include "tests/core/CoreTestSupport.h"
#include "tests/support/Needs.h"
#include "tests/support/X11Session.h"
#include "tests/support/XfceDesktop.h"
// Xlib's macros: last.
#include "tests/support/ReaderClient.h"

namespace pontil {
namespace {

using test::has;
using test::installed;
using test::output;
using test::Service;
using test::waitFor;

// The request window under a real X server and window manager (openbox), seen
// with xprop as a taskbar or pager sees it: above the others, on every
// desktop, off the taskbar, titled for the request, flagged for attention;
// and a request appearing leaves the keyboard with the program the user is
// typing into.
TEST(RequestWindowOnX11, FloatsAboveOffTheTaskbarAndLeavesTheFocusAlone) {
    for (const char* command : {"Xvfb", "openbox", "xprop", "xmessage", "xdotool"})
        if (!installed(command)) PONTIL_SKIP() << command << " is not installed";
    test::TempFolder folder;

    test::XvfbDisplay server;
    ASSERT_TRUE(server.started()) << server.transcript();
    const std::string setting = server.setting();
    const std::string display = server.env();

    // The program the user is typing into, on screen before the window
    // manager starts, so the window manager's start-up takes it in whenever
    // it lands; then the user's pick (a pager's activation) focuses it.
    test::TypingWindow other(server, "typing here");
    const std::string typing = other.id();
    ASSERT_FALSE(typing.empty()) << other.transcript();

    test::WindowManager manager(server);
    ASSERT_TRUE(manager.started()) << manager.failures();
    const std::string clients =
        waitFor([&] { return output(display + " xprop -root _NET_CLIENT_LIST"); },
                [&](const std::string& s) { return has(s, typing.c_str()); });
    ASSERT_TRUE(has(clients, typing.c_str())) << clients;
    const std::string focused = waitFor(
        [&] {
            std::string id = server.activeWindow();
            if (id.empty()) output(display + " xdotool windowactivate " + typing);
            return id;
        },
        [&](const std::string& id) { return id == typing; });
    ASSERT_EQ(focused, typing) << "the window manager focused another window";

    const auto shot = folder.path() / "request-window.png";
    // A bus address where none listens: without one, Qt's bus library would
    // start a bus for the display, left running after the test.
    Service probe({"env", setting, "QT_QPA_PLATFORM=xcb",
                   "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder.path() / "no-bus").string(),
                   PONTIL_REQUEST_WINDOW_PROBE, "--shot", shot.string()});
    auto shown = probe.child().waitForLine(
        [](const std::string& line) { return line.rfind("SHOWN ", 0) == 0; });
    ASSERT_TRUE(shown) << probe.child().transcript();
    const std::string id = shown->substr(6);

    // Sticky is the window on every desktop (_NET_WM_DESKTOP all ones);
    // openbox has no separate sticky state, a window manager that lists one
    // shows it too.
    const bool stickyState =
        has(output(display + " xprop -root _NET_SUPPORTED"), "_NET_WM_STATE_STICKY");
    const std::string props = " _NET_WM_STATE _NET_WM_DESKTOP WM_NAME";
    const std::string state = waitFor([&] { return output(display + " xprop -id " + id + props); },
                                      [&](const std::string& s) {
                                          return has(s, "_NET_WM_STATE_ABOVE") &&
                                                 has(s, "_NET_WM_STATE_SKIP_TASKBAR") &&
                                                 has(s, "4294967295") &&
                                                 (!stickyState || has(s, "_NET_WM_STATE_STICKY")) &&
                                                 has(s, "_NET_WM_STATE_DEMANDS_ATTENTION");
                                      });
    EXPECT_TRUE(has(state, "_NET_WM_STATE_ABOVE")) << state;
    EXPECT_TRUE(has(state, "_NET_WM_STATE_SKIP_TASKBAR")) << state;
    EXPECT_TRUE(has(state, "_NET_WM_DESKTOP(CARDINAL) = 4294967295")) << state;
    if (stickyState) {
        EXPECT_TRUE(has(state, "_NET_WM_STATE_STICKY")) << state;
    }
    EXPECT_TRUE(has(state, "WM_NAME(STRING) = \"Pair\"")) << state;
    // Taskbars and pagers flash a window that demands attention.
    EXPECT_TRUE(has(state, "_NET_WM_STATE_DEMANDS_ATTENTION")) << state;

    // Centred on the 800 x 600 screen, the size and place it was shown at.
    const std::string place = output(display + " xwininfo -id " + id);
    EXPECT_TRUE(has(place, "Absolute upper-left X:  230")) << place;
    EXPECT_TRUE(has(place, "Width: 340")) << place;
    const auto height = place.find("Height: "), top = place.find("Absolute upper-left Y:  ");
    ASSERT_TRUE(height != std::string::npos && top != std::string::npos) << place;
    EXPECT_EQ(std::stoi(place.substr(top + 24)), (600 - std::stoi(place.substr(height + 8))) / 2)
        << place;

    // Shown with a user time of 0, which tells any window manager not to
    // give it the focus on appearing; once the user has had time to see it,
    // it takes input, so the user's click focuses it.
    EXPECT_TRUE(test::takesKeyboard(display, id));
    const std::string hints = output(display + " xprop -id " + id + " _NET_WM_USER_TIME WM_HINTS");
    EXPECT_TRUE(has(hints, "_NET_WM_USER_TIME(CARDINAL) = 0")) << hints;
    EXPECT_TRUE(has(hints, "urgency hint bit is set")) << hints;

    // After the window manager framed and stacked it (the screenshot comes a
    // moment later), the other program still has the keyboard.
    ASSERT_TRUE(probe.child().waitForLine([](const std::string& l) { return l == "SAVED"; }))
        << probe.child().transcript();
    EXPECT_EQ(server.activeWindow(), focused);
    EXPECT_NE(server.activeWindow(), id);
    // Kept for review when asked: PONTIL_KEEP_SCREENSHOT=path.
    if (const char* keep = std::getenv("PONTIL_KEEP_SCREENSHOT"))
        std::filesystem::copy_file(shot, keep, std::filesystem::copy_options::overwrite_existing);
}

// The probe's request window on an Xfce desktop (xfwm4 gives the keyboard
// to a window clicked, and to a raised window the user turned to before),
// beside a window the user types into that has the keyboard, and a watch
// on that window's focus.
class RequestBesideTyping {
  public:
    // Up, or why not; the caller asserts it is empty.
    std::string start() {
        if (!desk_.error().empty()) return desk_.error();
        writer_ = std::make_unique<test::ReaderClient>(
            display().name(),
            test::ReaderClient::Managed{
                .title = "typing here", .x = 40, .y = 80, .width = 300, .height = 120});
        if (!writer_->open()) return "the typing window did not open";
        typing_ = test::hexWindow(std::to_string(writer_->window()));
        watch_ = std::make_unique<test::FocusWatch>(display().name(), writer_->window());
        if (!watch_->open()) return "the focus watch did not open";
        probe_.emplace(std::vector<std::string>{
            "env", display().setting(), desk_.bus().setting(), "QT_QPA_PLATFORM=xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", PONTIL_REQUEST_WINDOW_PROBE});
        auto shown = probe().waitForLine(
            [](const std::string& line) { return line.rfind("SHOWN ", 0) == 0; });
        if (!shown) return "the request window did not show: " + probe().transcript();
        request_ = test::hexWindow(shown->substr(6));
        box_ = desk_.windowBox(request_);
        if (!box_) return "the request window has no place on the screen";
        return {};
    }
    const test::XvfbDisplay& display() const { return desk_.display(); }
    test::ChildProcess& probe() { return probe_->child(); }
    const std::string& typing() const { return typing_; }
    const std::string& request() const { return request_; }

    // Whether `id` is (or becomes) the active window; xfwm4 writes a second
    // word after it.
    bool active(const std::string& id) const {
        auto now = [&] {
            const std::string line = display().activeWindow();
            return line.substr(0, line.find(','));
        };
        return waitFor(now, [&](const std::string& window) { return window == id; }) == id;
    }
    // Its top edge, above the drawing: the window's background.
    void clickTheRequest() { desk_.click(box_->x + box_->width / 2, box_->y + 6); }
    // A click on the button a screen reader names so; false if none shows.
    bool clickButton(const std::string& name) {
        const auto button = desk_.find("", name);
        if (button) desk_.click(*button);
        return button.has_value();
    }
    // As a taskbar or a tool turns to a window: with no time of its own.
    void turnBackToTyping() {
        output(display().env() + " xdotool windowactivate --sync " + typing_);
    }
    // What the typing window took of `text` typed now.
    std::string type(const std::string& text) {
        output(display().env() + " xdotool type --delay 60 '" + text + "'");
        output(display().env() + " xdotool key Return");
        std::string seen;
        waitFor([&] { return seen += writer_->typed(); },
                [&](const std::string& s) { return s.size() > text.size(); });
        return seen;
    }
    // The focus changes since the last call (with `sinceTurnBack`, since
    // the last request to activate the typing window in them: the user's
    // turn back), once the probe and then the window manager have handled
    // what was sent to them before; empty when the typing window kept the
    // keyboard, else the changes and where the keyboard is now.
    std::string lossSinceLastLook(bool sinceTurnBack = false) {
        auto lines = watch_->take(std::stoul(request_, nullptr, 16));
        writer_->take();
        const std::string turn = "asked for " + typing_ + " by ";
        const auto back = std::find_if(lines.rbegin(), lines.rend(), [&](const std::string& line) {
            return line.rfind(turn, 0) == 0;
        });
        if (sinceTurnBack && back != lines.rend()) lines.erase(lines.begin(), back.base());
        if (!watch_->lost(lines)) return {};
        std::string text = "the keyboard was taken from the typing window " + typing_ +
                           ", or asked away from it (request window " + request_ + "):";
        for (const auto& line : lines) text += " [" + line + "]";
        const std::string line = display().activeWindow();
        const std::string activeId = line.substr(0, line.find(','));
        return text + "; now the active window is " + line + " (" +
               (activeId.empty() ? std::string("nothing")
                                 : output(display().env() + " xprop -id " + activeId +
                                          " WM_NAME WM_CLASS _NET_WM_WINDOW_TYPE")) +
               "), the X input focus on " + output(display().env() + " xdotool getwindowfocus -f") +
               "; " + probe().transcript();
    }

  private:
    test::TempFolder folder_;
    test::XfceDesktop desk_{folder_.path() / "desk"};
    std::unique_ptr<test::ReaderClient> writer_;
    std::unique_ptr<test::FocusWatch> watch_;
    std::optional<Service> probe_;
    std::string typing_, request_;
    std::optional<test::ScreenBox> box_;
};

// The user clicks into the request window, goes back to the window they
// type in, and the first request gives way to the next in the same window.
// The typing window keeps the keyboard throughout, however briefly it might
// have lost it (the click's activation coming late, the next request), takes
// every letter, and nothing answers the next request.
TEST(RequestWindowOnX11, TheNextRequestLeavesTheKeyboardWhereTheUserTypes) {
    if (auto missing = test::XfceDesktop::missing(); !missing.empty())
        PONTIL_SKIP() << missing << " is not installed";
    RequestBesideTyping desk;
    ASSERT_EQ(desk.start(), "");
    desk.lossSinceLastLook();

    // The user reads the request first: until then it takes no keyboard.
    ASSERT_TRUE(test::takesKeyboard(desk.display().env(), desk.request()));
    desk.clickTheRequest();
    ASSERT_TRUE(desk.active(desk.request()))
        << "the click left the keyboard with " << desk.display().activeWindow();
    desk.turnBackToTyping();
    ASSERT_TRUE(desk.active(desk.typing()))
        << "the turn back left the keyboard with " << desk.display().activeWindow();
    // Whatever the program asks for the click, it asks once it read it.
    ASSERT_TRUE(desk.probe().waitForLine([](const std::string& line) { return line == "PRESS"; }))
        << desk.probe().transcript();
    EXPECT_EQ(desk.type("hi"), "hi\n") << "what the typing window took";
    EXPECT_EQ(desk.lossSinceLastLook(true), "") << "the click and the turn back";

    ASSERT_EQ(::kill(desk.probe().pid(), SIGUSR1), 0);
    ASSERT_TRUE(desk.probe().waitForLine([](const std::string& line) { return line == "NEXT"; }))
        << desk.probe().transcript();
    EXPECT_EQ(desk.type("hi there"), "hi there\n") << "what the typing window took";
    EXPECT_EQ(desk.lossSinceLastLook(), "") << "the next request";
    EXPECT_FALSE(has(desk.probe().transcript(), "ANSWER")) << desk.probe().transcript();
}

// The program is busy as the user clicks into the request window and turns
// back, with no time of their own, to the window they type in (held
// stopped across both, so it reads the click only afterwards). The window
// manager gave the request window the keyboard on the click itself; the
// click read late asks for nothing: the typing window keeps the keyboard
// and every letter. Nothing answers the request either.
TEST(RequestWindowOnX11, AClickReadLateLeavesTheKeyboardWhereTheUserTurned) {
    if (auto missing = test::XfceDesktop::missing(); !missing.empty())
        PONTIL_SKIP() << missing << " is not installed";
    RequestBesideTyping desk;
    ASSERT_EQ(desk.start(), "");
    ASSERT_TRUE(test::takesKeyboard(desk.display().env(), desk.request()));

    ASSERT_EQ(::kill(desk.probe().pid(), SIGSTOP), 0);
    desk.clickTheRequest();
    const bool clickFocused = desk.active(desk.request());
    desk.turnBackToTyping();
    const bool turnedBack = desk.active(desk.typing());
    ASSERT_EQ(::kill(desk.probe().pid(), SIGCONT), 0);
    ASSERT_TRUE(clickFocused) << "the click left the keyboard with "
                              << desk.display().activeWindow();
    ASSERT_TRUE(turnedBack) << desk.display().activeWindow();

    ASSERT_TRUE(desk.probe().waitForLine([](const std::string& line) { return line == "PRESS"; }))
        << desk.probe().transcript();
    EXPECT_EQ(desk.type("hi there"), "hi there\n") << "what the typing window took";
    EXPECT_EQ(desk.lossSinceLastLook(true), "") << "the click read late";
    EXPECT_FALSE(has(desk.probe().transcript(), "ANSWER")) << desk.probe().transcript();

    // The window stays as it was, whole: a click now answers. It takes no
    // click until it has been on screen a moment, which a loaded machine
    // draws late, so the person clicks again while nothing happens.
    bool answered = false;
    for (int tries = 0; tries < 20 && !answered; ++tries) {
        ASSERT_TRUE(desk.clickButton("Not now")) << desk.probe().transcript();
        answered =
            desk.probe()
                .waitForLine([](const std::string& line) { return line == "ANSWER decline"; },
                             std::chrono::seconds(3))
                .has_value();
    }
    EXPECT_TRUE(answered) << desk.probe().transcript();
}

}  // namespace
}  // namespace pontil

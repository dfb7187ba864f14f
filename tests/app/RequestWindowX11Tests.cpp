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
    // give it the focus on appearing, while it still takes input, so the
    // user's click focuses it.
    const std::string hints = output(display + " xprop -id " + id + " _NET_WM_USER_TIME WM_HINTS");
    EXPECT_TRUE(has(hints, "_NET_WM_USER_TIME(CARDINAL) = 0")) << hints;
    EXPECT_TRUE(has(hints, "accepts input or input focus: True")) << hints;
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

// On an Xfce desktop (xfwm4 gives the keyboard to a raised window the user
// turned to before): the user clicks into the request window, goes back to
// the window they type in, and the first request gives way to the next in
// the same window. The keyboard stays with the typing window, which takes
// every letter, and nothing answers the next request.
TEST(RequestWindowOnX11, TheNextRequestLeavesTheKeyboardWhereTheUserTypes) {
    if (auto missing = test::XfceDesktop::missing(); !missing.empty())
        PONTIL_SKIP() << missing << " is not installed";
    test::TempFolder folder;
    test::XfceDesktop desk(folder.path() / "desk");
    ASSERT_EQ(desk.error(), "");
    const auto& display = desk.display();
    test::ReaderClient writer(
        display.name(), {.title = "typing here", .x = 40, .y = 80, .width = 300, .height = 120});
    ASSERT_TRUE(writer.open());
    const std::string typing = test::hexWindow(std::to_string(writer.window()));
    // xfwm4 writes the active window and a second word after it.
    auto active = [&](const std::string& id) {
        auto now = [&] {
            const std::string line = display.activeWindow();
            return line.substr(0, line.find(','));
        };
        return waitFor(now, [&](const std::string& window) { return window == id; }) == id;
    };

    Service probe({"env", display.setting(), desk.bus().setting(), "QT_QPA_PLATFORM=xcb",
                   PONTIL_REQUEST_WINDOW_PROBE});
    auto shown = probe.child().waitForLine(
        [](const std::string& line) { return line.rfind("SHOWN ", 0) == 0; });
    ASSERT_TRUE(shown) << probe.child().transcript();
    const std::string id = test::hexWindow(shown->substr(6));
    auto box = desk.windowBox(id);
    ASSERT_TRUE(box);
    // Its top edge, above the drawing: the window's background.
    desk.click(box->x + box->width / 2, box->y + 6);
    ASSERT_TRUE(active(id)) << "the click left the keyboard with " << display.activeWindow();
    output(display.env() + " xdotool windowactivate --sync " + typing);
    ASSERT_TRUE(active(typing)) << display.activeWindow();
    writer.take();

    ASSERT_EQ(::kill(probe.child().pid(), SIGUSR1), 0);
    ASSERT_TRUE(probe.child().waitForLine([](const std::string& line) { return line == "NEXT"; }))
        << probe.child().transcript();
    // What had the keyboard instead, so a rare failure says where it went.
    auto holder = [&] {
        const std::string line = display.activeWindow();
        const std::string activeId = line.substr(0, line.find(','));
        const std::string focus = output(display.env() + " xdotool getwindowfocus -f");
        const std::string named = activeId.empty()
                                      ? std::string("nothing")
                                      : output(display.env() + " xprop -id " + activeId +
                                               " WM_NAME WM_CLASS _NET_WM_WINDOW_TYPE");
        return "the active window is " + line + " (" + named + "); the X input focus is on " +
               focus + "; typing " + typing + ", request " + id + "; " + probe.child().transcript();
    };
    EXPECT_TRUE(active(typing)) << "the next request took the keyboard: " << holder();
    output(display.env() + " xdotool type --delay 60 'hi there'");
    output(display.env() + " xdotool key Return");
    std::string seen;
    waitFor([&] { return seen += writer.typed(); },
            [](const std::string& s) { return s.size() >= 9; });
    EXPECT_EQ(seen, "hi there\n") << "what the typing window took";
    EXPECT_TRUE(active(typing)) << "the next request took the keyboard: " << holder();
    EXPECT_FALSE(has(probe.child().transcript(), "ANSWER")) << probe.child().transcript();
}

}  // namespace
}  // namespace pontil

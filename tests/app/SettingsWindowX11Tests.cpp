#include <gtest/gtest.h>

#include "tests/core/CoreTestSupport.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/SessionBus.h"
#include "tests/support/X11Session.h"

namespace pontil {
namespace {

using test::has;
using test::installed;
using test::output;
using test::PontilProcess;
using test::waitFor;

// The running program's settings window under a real X server and window
// manager (openbox), opened the way the desktop opens an application's
// named window: org.freedesktop.Application.ActivateAction("settings") on
// the session bus, here sent by gdbus. It maps at 680 by 480 and cannot be
// resized, and is an ordinary window on the taskbar; opening it again, while
// another program is in front, brings the same window forward instead of
// making a second one.
TEST(SettingsWindowOnX11, MapsAtItsFixedSizeAndASecondOpenRaisesTheSameWindow) {
    for (const char* command :
         {"Xvfb", "openbox", "xprop", "xdotool", "xwininfo", "xmessage", "dbus-daemon", "gdbus"})
        if (!installed(command)) PONTIL_SKIP() << command << " is not installed";
    // The program binds and broadcasts on the protocol's ports: only inside
    // a namespace of the test's own.
    test::NetworkNamespaces namespaces(1);
    if (!namespaces.error().empty())
        PONTIL_SKIP() << "cannot create a network namespace (root and iproute2 needed): "
                      << namespaces.error();
    test::TempFolder folder;

    // Sockets on paths, so the program reaches them from its namespace.
    test::SessionBus bus(folder.path());
    ASSERT_FALSE(bus.address().empty()) << bus.transcript();
    const std::string busSetting = bus.setting();

    test::XvfbDisplay server("1024x768x24");
    ASSERT_TRUE(server.started()) << server.transcript();
    const std::string display = server.env();
    test::WindowManager manager(server);
    ASSERT_TRUE(manager.started()) << manager.failures();

    PontilProcess::Options options;
    options.program = PONTIL_PROGRAM;
    options.netns = namespaces.name(0);
    options.hostName = "settings";
    options.home = folder.path() / "home";
    options.environment = {"QT_QPA_PLATFORM=xcb", server.setting(), busSetting};
    PontilProcess program(options);
    program.start();

    const std::string activate =
        busSetting +
        " gdbus call --session -d com.varnholt.pontil"
        " -o /com/varnholt/pontil"
        " -m org.freedesktop.Application.ActivateAction settings '@av []' '@a{sv} {}'";
    // Answered once the program serves the bus; the first answer opened it.
    std::string answer =
        waitFor([&] { return output(activate); }, [](const std::string& s) { return s == "()\n"; });
    ASSERT_EQ(answer, "()\n") << answer << program.transcript();

    const std::string find = display + " xdotool search --onlyvisible --name '^Settings$'";
    auto found = test::windowIds(
        waitFor([&] { return output(find); },
                [](const std::string& s) { return test::windowIds(s).size() == 1; }));
    ASSERT_EQ(found.size(), 1u) << output(find) << program.transcript();
    const std::string id = test::hexWindow(found[0]);

    const std::string size = output(display + " xwininfo -id " + id);
    EXPECT_TRUE(has(size, "Width: 680")) << size;
    EXPECT_TRUE(has(size, "Height: 480")) << size;
    // The window tells the window manager it cannot be resized.
    const std::string hints = output(display + " xprop -id " + id + " WM_NORMAL_HINTS");
    EXPECT_TRUE(has(hints, "minimum size: 680 by 480")) << hints;
    EXPECT_TRUE(has(hints, "maximum size: 680 by 480")) << hints;
    // An ordinary window: on the taskbar and the pager, found with Alt+Tab.
    const std::string state =
        output(display + " xprop -id " + id + " _NET_WM_STATE _NET_WM_WINDOW_TYPE");
    EXPECT_FALSE(has(state, "SKIP_TASKBAR")) << state;
    EXPECT_FALSE(has(state, "SKIP_PAGER")) << state;
    EXPECT_FALSE(has(state, "_NET_WM_WINDOW_TYPE_UTILITY")) << state;

    // Another program comes to the front and takes the keyboard.
    test::TypingWindow other(server, "in front");
    const std::string typing = other.id();
    ASSERT_FALSE(typing.empty()) << other.transcript();
    auto topmost = [&] {
        std::string list = output(display + " xprop -root _NET_CLIENT_LIST_STACKING");
        list.erase(list.find_last_not_of(" \n") + 1);
        auto last = list.find_last_of(", ");
        return last == std::string::npos ? std::string() : list.substr(last + 1);
    };
    const std::string front = waitFor(
        [&] {
            if (server.activeWindow() != typing)
                output(display + " xdotool windowactivate " + typing);
            return server.activeWindow() + " " + topmost();
        },
        [&](const std::string& s) { return s == typing + " " + typing; });
    ASSERT_EQ(front, typing + " " + typing);

    // The second open raises the window already there and gives it the
    // keyboard; no second settings window appears.
    ASSERT_EQ(output(activate), "()\n");
    const std::string raised = waitFor([&] { return server.activeWindow() + " " + topmost(); },
                                       [&](const std::string& s) { return s == id + " " + id; });
    EXPECT_EQ(raised, id + " " + id) << program.transcript();
    EXPECT_EQ(test::windowIds(output(find)), found);

    // A name the program does not know is refused.
    const std::string unknown =
        output(busSetting +
               " gdbus call --session -d com.varnholt.pontil"
               " -o /com/varnholt/pontil"
               " -m org.freedesktop.Application.ActivateAction photos '@av []' '@a{sv} {}'");
    EXPECT_TRUE(has(unknown, "InvalidArgs")) << unknown;
}

}  // namespace
}  // namespace pontil

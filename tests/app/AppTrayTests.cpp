#include <gtest/gtest.h>

#include "tests/core/CoreTestSupport.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/SessionBus.h"
#include "tests/support/X11Session.h"

namespace pontil {
namespace {

using test::installed;
using test::output;
using test::PontilProcess;

// The program under a real X server, with a session bus of its own on which
// python3-dbusmock stands in for the desktop's tray watcher: its tray icon
// goes through the StatusNotifierItem protocol, registers with the watcher
// and answers for itself on the bus.
TEST(AppTray, TheTrayIconRegistersWithTheDesktopsWatcher) {
    for (const char* command : {"Xvfb", "dbus-daemon", "gdbus"})
        if (!installed(command)) PONTIL_SKIP() << command << " is not installed";
    if (!test::TrayWatcher::available())
        PONTIL_SKIP() << "python3-dbusmock is not installed for /usr/bin/python3";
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

    test::TrayWatcher watcher(busSetting);
    ASSERT_TRUE(watcher.started()) << watcher.child().transcript();

    test::XvfbDisplay display("640x480x24");
    ASSERT_TRUE(display.started()) << display.transcript();

    PontilProcess::Options options;
    options.program = PONTIL_PROGRAM;
    options.netns = namespaces.name(0);
    options.hostName = "tray";
    options.home = folder.path() / "home";
    options.environment = {"QT_QPA_PLATFORM=xcb", display.setting(), busSetting};
    PontilProcess program(options);
    program.start();

    // The item's connection, where the icon answers with its tool tip.
    const std::string service = watcher.waitForItem();
    program.drain(std::chrono::milliseconds(100));
    ASSERT_FALSE(service.empty()) << watcher.child().transcript() << program.transcript();
    EXPECT_FALSE(program.logged("No system tray here")) << program.transcript();

    std::string toolTip = output(busSetting + " gdbus call --session -d " + service +
                                 " -o /StatusNotifierItem -m org.freedesktop.DBus.Properties.Get"
                                 " org.kde.StatusNotifierItem ToolTip");
    EXPECT_NE(toolTip.find("'Pontil'"), std::string::npos) << toolTip;
}

}  // namespace
}  // namespace pontil

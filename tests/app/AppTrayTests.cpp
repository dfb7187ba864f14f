#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>

#include "tests/core/CoreTestSupport.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PontilProcess.h"

namespace pontil {
namespace {

using test::ChildProcess;
using test::PontilProcess;

// A helper program ended with SIGTERM, so it removes what it made (the X
// server its lock file and socket), and reaped.
class Service {
  public:
    explicit Service(const std::vector<std::string>& argv) : child_(argv) {}
    ~Service() {
        if (child_.pid() > 0) ::kill(child_.pid(), SIGTERM);
        while (child_.readLine(std::chrono::seconds(10))) {
        }
    }
    ChildProcess& child() { return child_; }

  private:
    ChildProcess child_;
};

bool installed(const std::string& command) {
    return std::system(("command -v " + command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string output(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
    ::pclose(pipe);
    return text;
}

// The program under a real X server, with a session bus of its own on which
// python3-dbusmock stands in for the desktop's tray watcher: its tray icon
// goes through the StatusNotifierItem protocol, registers with the watcher
// and answers for itself on the bus.
TEST(AppTray, TheTrayIconRegistersWithTheDesktopsWatcher) {
    for (const char* command : {"Xvfb", "dbus-daemon", "gdbus"})
        if (!installed(command)) GTEST_SKIP() << command << " is not installed";
    if (std::system("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-dbusmock is not installed for /usr/bin/python3";
    // The program binds and broadcasts on the protocol's ports: only inside
    // a namespace of the test's own.
    test::NetworkNamespaces namespaces(1);
    if (!namespaces.error().empty())
        GTEST_SKIP() << "cannot create a network namespace (root and iproute2 needed): "
                     << namespaces.error();
    test::TempFolder folder;

    // Sockets on paths, so the program reaches them from its namespace.
    Service bus({"dbus-daemon", "--session", "--nofork", "--print-address=1",
                 "--address=unix:path=" + (folder.path() / "bus").string()});
    auto address = bus.child().waitForLine(
        [](const std::string& line) { return line.rfind("unix:", 0) == 0; });
    ASSERT_TRUE(address) << bus.child().transcript();
    const std::string busSetting = "DBUS_SESSION_BUS_ADDRESS=" + *address;

    Service watcher({"env", busSetting, "PYTHONUNBUFFERED=1", "/usr/bin/python3", "-m", "dbusmock",
                     "-t", std::string(PONTIL_TEST_SCRIPTS) + "/status_notifier_watcher.py"});
    ASSERT_TRUE(watcher.child().waitForLine([](const std::string& l) { return l == "READY"; }))
        << watcher.child().transcript();

    Service display({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
    auto number = display.child().waitForLine([](const std::string& line) {
        return !line.empty() && line.find_first_not_of("0123456789") == std::string::npos;
    });
    ASSERT_TRUE(number) << display.child().transcript();

    PontilProcess::Options options;
    options.program = PONTIL_PROGRAM;
    options.netns = namespaces.name(0);
    options.hostName = "tray";
    options.home = folder.path() / "home";
    options.environment = {"QT_QPA_PLATFORM=xcb", "DISPLAY=:" + *number, busSetting};
    PontilProcess program(options);
    program.start();

    auto registration = watcher.child().waitForLine([](const std::string& line) {
        return line.find(" RegisterStatusNotifierItem ") != std::string::npos;
    });
    program.drain(std::chrono::milliseconds(100));
    ASSERT_TRUE(registration) << watcher.child().transcript() << program.transcript();
    EXPECT_FALSE(program.logged("No system tray here")) << program.transcript();

    // "... RegisterStatusNotifierItem \":1.3\"": the item's connection, where
    // the icon answers with its tool tip.
    auto open = registration->find('"'), close = registration->rfind('"');
    ASSERT_LT(open, close) << *registration;
    std::string service = registration->substr(open + 1, close - open - 1);
    std::string toolTip = output(busSetting + " gdbus call --session -d " + service +
                                 " -o /StatusNotifierItem -m org.freedesktop.DBus.Properties.Get"
                                 " org.kde.StatusNotifierItem ToolTip");
    EXPECT_NE(toolTip.find("'Pontil'"), std::string::npos) << toolTip;
}

}  // namespace
}  // namespace pontil

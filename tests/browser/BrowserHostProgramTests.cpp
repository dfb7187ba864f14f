// The pontil-browser-host program as a browser runs it: frames on its
// standard streams, the endpoint file in its data folder, a line server
// playing the application, and a private session bus that starts a stand-in
// for the application when the extension says "launch".

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>

#include "PontilKit/messages/BrowserEndpoint.h"
#include "tests/browser/BrowserHostSupport.h"
#include "tests/kit/BrowserRelaySupport.h"
#include "tests/support/Needs.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestFiles.h"

using namespace pontil;
using namespace std::chrono_literals;
using test::BrowserEnd;
using test::HostProgram;
using test::LineServer;

namespace {

const std::string kClosed = R"({"status":"closed","type":"state"})";

bool exitedWithZero(const std::optional<int>& status) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// A data folder of the test's own, and an environment that points at it.
class HostFolders {
  public:
    std::vector<std::string> environment(const std::string& bus = "") const {
        std::vector<std::string> env = {"HOME=" + (temp_.path() / "home").string(),
                                        "XDG_DATA_HOME=" + data().string(), "PATH=/usr/bin:/bin"};
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" +
                      (bus.empty() ? "unix:path=" + (temp_.path() / "no-bus").string() : bus));
        return env;
    }
    std::filesystem::path data() const { return temp_.path() / "data"; }
    std::filesystem::path endpointFile() const { return data() / "Pontil/Browser/endpoint.json"; }
    const std::filesystem::path& path() const { return temp_.path(); }

  private:
    test::TempFolder temp_;
};

TEST(BrowserHostProgramStart, TheFirstFrameIsTheClosedStateWhateverTheArguments) {
    const std::vector<std::vector<std::string>> argumentLists = {
        {},
        {"chrome-extension://bljncdeboiheladlhkdpkceeeghnkhio/"},
        {"/home/me/.mozilla/native-messaging-hosts/com.varnholt.pontil.json", "companion@pontil"},
        {"--parent-window=0", "--help", "--version"},
    };
    for (const auto& arguments : argumentLists) {
        SCOPED_TRACE(arguments.empty() ? "(none)" : arguments.front());
        HostFolders folders;
        BrowserEnd browser;
        HostProgram host(browser, folders.environment(), arguments);
        ASSERT_TRUE(host.started());
        EXPECT_EQ(browser.nextFrame(), kClosed);
        browser.closeInput();
        EXPECT_TRUE(exitedWithZero(host.waitForExit()));
    }
}

TEST(BrowserHostProgramStart, ClosingInputEndsItWithZeroAlsoInThePause) {
    HostFolders folders;
    BrowserEnd browser;
    HostProgram host(browser, folders.environment());
    EXPECT_EQ(browser.nextFrame(), kClosed);  // now in its 2-second pause
    browser.closeInput();
    EXPECT_TRUE(exitedWithZero(host.waitForExit()));
}

TEST(BrowserHostProgramRelay, ReachesTheBridgeOfTheEndpointFileAndSurvivesAClosedOutput) {
    HostFolders folders;
    LineServer app;
    BrowserEndpoint endpoint{app.port(), BrowserEndpoint::newToken()};
    ASSERT_TRUE(endpoint.save(folders.endpointFile()));
    BrowserEnd browser;
    HostProgram host(browser, folders.environment());
    EXPECT_EQ(app.nextLine(), endpoint.helloLine());
    // A line reaching the browser shows the connection is made.
    ASSERT_TRUE(app.send("{\"type\":\"state\",\"status\":\"ready\"}\n"));
    EXPECT_EQ(browser.nextFrame(), "{\"type\":\"state\",\"status\":\"ready\"}");
    browser.send(R"({"type":"hello","browser":"Chromium"})");
    EXPECT_EQ(app.nextLine(), R"({"browser":"Chromium","type":"hello"})");

    // The browser stops reading: writes fail, and the host goes on.
    browser.closeOutput();
    ASSERT_TRUE(app.send("{\"lost\":true}\n"));
    browser.send(R"({"type":"media","players":[]})");
    EXPECT_EQ(app.nextLine(), R"({"players":[],"type":"media"})");
    browser.closeInput();
    EXPECT_TRUE(exitedWithZero(host.waitForExit()));
    EXPECT_TRUE(app.waitForEnd(1));
}

// "launch" asks the session bus for the application once per message: the
// bus starts a stand-in (which notes its start and takes the name) for the
// first and finds it running for the second. A monitor on the bus counts the
// requests.
TEST(BrowserHostProgramLaunch, EachLaunchAsksTheBusWhichStartsTheApplicationOnce) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0)
        PONTIL_SKIP() << "dbus-daemon is not installed";
    if (::access("/usr/bin/dbus-send", X_OK) != 0) PONTIL_SKIP() << "dbus-send is not installed";
    if (::access("/usr/bin/dbus-monitor", X_OK) != 0)
        PONTIL_SKIP() << "dbus-monitor is not installed";
    HostFolders folders;
    auto services = folders.path() / "services";
    std::filesystem::create_directories(services);
    auto starts = folders.path() / "starts";
    auto standIn = folders.path() / "stand-in";
    std::ofstream(standIn) << "#!/bin/sh\necho started >> '" << starts.string()
                           << "'\nexec /usr/bin/python3 -m dbusmock com.varnholt.pontil "
                              "/com/varnholt/pontil com.varnholt.pontil\n";
    ::chmod(standIn.c_str(), 0755);
    std::ofstream(services / "com.varnholt.pontil.service")
        << "[D-BUS Service]\nName=com.varnholt.pontil\nExec=" << standIn.string() << "\n";
    test::SessionBus bus(folders.path(), services);
    ASSERT_FALSE(bus.address().empty()) << bus.transcript();
    test::ChildProcess monitor(
        {"/usr/bin/dbus-monitor", "--address", bus.address(), "member='StartServiceByName'"});
    ASSERT_TRUE(monitor.waitForLine(
        [](const std::string& l) { return l.find("NameAcquired") != std::string::npos; }, 30s))
        << monitor.transcript();

    LineServer app;
    BrowserEndpoint endpoint{app.port(), BrowserEndpoint::newToken()};
    ASSERT_TRUE(endpoint.save(folders.endpointFile()));
    BrowserEnd browser;
    HostProgram host(browser, folders.environment(bus.address()));
    EXPECT_EQ(app.nextLine(), endpoint.helloLine());
    ASSERT_TRUE(app.send("{\"ready\":1}\n"));
    EXPECT_EQ(browser.nextFrame(), "{\"ready\":1}");

    auto request = [](const std::string& l) {
        return l.find("member=StartServiceByName") != std::string::npos;
    };
    auto named = [](const std::string& l) {
        return l.find("\"com.varnholt.pontil\"") != std::string::npos;
    };
    browser.send(R"({"type":"launch"})");
    EXPECT_TRUE(monitor.waitForLine(request, 30s)) << monitor.transcript();
    EXPECT_TRUE(monitor.waitForLine(named, 30s)) << monitor.transcript();
    for (auto until = std::chrono::steady_clock::now() + 30s;
         test::readFile(starts).empty() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    browser.send(R"({"type":"launch","tab":7})");
    EXPECT_TRUE(monitor.waitForLine(request, 30s)) << monitor.transcript();
    EXPECT_TRUE(monitor.waitForLine(named, 30s)) << monitor.transcript();
    // Nothing of either reached the application.
    browser.send(R"({"type":"ping"})");
    EXPECT_EQ(app.nextLine(), R"({"type":"ping"})");
    EXPECT_EQ(test::readFile(starts), "started\n");
    browser.closeInput();
    EXPECT_TRUE(exitedWithZero(host.waitForExit()));
}

}  // namespace

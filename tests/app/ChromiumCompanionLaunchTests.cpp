// "launch" from a real browser: Debian's Chromium, headless, runs the test
// extension; the application is not running, so the host program tells the
// extension it is closed, and on "launch" asks the session bus to start it.
// The bus's service file starts the real pontil offscreen with a home of its
// own; its bridge admits the host's next connection and greets the
// extension with its state. The bus, the browser and pontil (which
// broadcasts) all run in a network namespace of the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "Pontil/browser/BrowserHosts.h"
#include "PontilKit/messages/BrowserEvents.h"
#include "tests/support/ChromiumBrowser.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/SessionBus.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The ids of the processes running `program` with `setting` in their
// environment: the pontil the bus started for this test.
std::vector<pid_t> programsWith(const std::string& program, const std::string& setting) {
    std::vector<pid_t> found;
    for (auto& entry : fs::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        if (fs::read_symlink(entry.path() / "exe", ec) != fs::path(program) || ec) continue;
        std::string environment;
        try {
            environment = test::readFile(entry.path() / "environ");
        } catch (const std::exception&) {
            continue;  // it ended while we looked
        }
        environment.push_back('\0');
        if (environment.find(setting + '\0') != std::string::npos)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// Ends the pontil the bus started, however the test ends.
class StartedPrograms {
  public:
    StartedPrograms(std::string program, std::string setting)
        : program_(std::move(program)), setting_(std::move(setting)) {}
    ~StartedPrograms() {
        for (int signal : {SIGTERM, SIGKILL}) {
            auto left = programsWith(program_, setting_);
            for (pid_t pid : left) ::kill(pid, signal);
            for (auto until = std::chrono::steady_clock::now() + 10s;
                 !programsWith(program_, setting_).empty() &&
                 std::chrono::steady_clock::now() < until;)
                std::this_thread::sleep_for(50ms);
        }
    }

  private:
    std::string program_, setting_;
};

TEST(ChromiumCompanionLaunch, TheBusStartsPontilWhoseBridgeGreetsTheExtension) {
    if (geteuid() != 0) PONTIL_SKIP() << "network namespaces need root; not running as root";
    if (::access("/usr/bin/chromium", X_OK) != 0) PONTIL_SKIP() << "chromium is not installed";
    if (::access("/usr/bin/dbus-send", X_OK) != 0) PONTIL_SKIP() << "dbus-send is not installed";
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0)
        PONTIL_SKIP() << "dbus-daemon is not installed";
    if (::access("/usr/bin/python3", X_OK) != 0) PONTIL_SKIP() << "python3 is not installed";
    test::NetworkNamespaces ns(1);
    if (!ns.error().empty()) PONTIL_SKIP() << ns.error();

    test::TempFolder temp;
    auto home = temp.path() / "home";
    auto config = home / ".config";
    auto data = home / ".local/share";
    auto run = home / "run";
    fs::create_directories(config / "chromium");
    fs::create_directories(data);
    fs::create_directories(run);
    ::chmod(run.c_str(), 0700);
    BrowserHosts({config, home, PONTIL_BROWSER_HOST}).registerHosts();

    // The bus starts the real program, offscreen, in the test's home.
    auto services = temp.path() / "services";
    fs::create_directories(services);
    const std::string homeSetting = "HOME=" + home.string();
    std::ofstream(services / "com.varnholt.pontil.service")
        << "[D-BUS Service]\nName=com.varnholt.pontil\nExec=/usr/bin/env " << homeSetting
        << " XDG_CONFIG_HOME=" << config.string() << " XDG_DATA_HOME=" << data.string()
        << " XDG_CACHE_HOME=" << (home / ".cache").string() << " XDG_RUNTIME_DIR=" << run.string()
        << " DBUS_SESSION_BUS_ADDRESS=unix:path=" << (temp.path() / "bus").string()
        << " QT_QPA_PLATFORM=offscreen " << PONTIL_PROGRAM << "\n";
    StartedPrograms started(PONTIL_PROGRAM, homeSetting);
    test::SessionBus bus(temp.path(), services, {"ip", "netns", "exec", ns.name(0)});
    ASSERT_FALSE(bus.address().empty()) << bus.transcript();

    test::ExtensionPeers peers(ns.name(0));
    auto report = peers.next("report", 30s);
    ASSERT_TRUE(report) << peers.transcript();
    auto extension = temp.path() / "extension";
    fs::copy(PONTIL_TEST_EXTENSION, extension);
    std::ofstream(extension / "report.js")
        << "const REPORT = \"http://127.0.0.1:" << *report->at("port").intValue() << "\";\n";

    auto log = temp.path() / "chromium.log";
    test::BrowserProcess browser(
        {"ip", "netns", "exec", ns.name(0), "env", homeSetting,
         "XDG_CONFIG_HOME=" + config.string(), "XDG_DATA_HOME=" + data.string(),
         "XDG_CACHE_HOME=" + (home / ".cache").string(), bus.setting(), "chromium",
         "--headless=new", "--no-sandbox", "--no-first-run", "--disable-gpu",
         "--user-data-dir=" + (config / "chromium").string(),
         "--disable-features=DisableLoadExtensionCommandLineSwitch",
         "--load-extension=" + extension.string(), "about:blank"},
        log);
    ASSERT_TRUE(browser.started());

    auto first = peers.next("frame");
    ASSERT_TRUE(first) << peers.transcript() << test::readFile(log);
    EXPECT_EQ(first->at("message"), *JSONValue::decode(BrowserEvents::closed()));

    peers.command({{"cmd", JSONValue("post")},
                   {"message", JSONValue(JSONObject{{"type", JSONValue("launch")}})}});
    // Starting the program takes its time on a loaded machine.
    auto greeting = peers.next("frame", 180s);
    ASSERT_TRUE(greeting) << peers.transcript() << bus.transcript();
    auto* state = greeting->at("message").asObject();
    ASSERT_TRUE(state) << peers.transcript();
    EXPECT_EQ(state->at("type"), JSONValue("state"));
    EXPECT_EQ(state->at("status"), JSONValue("ready"));
    EXPECT_EQ(state->at("platform"), JSONValue("macos"));
    EXPECT_EQ(programsWith(PONTIL_PROGRAM, homeSetting).size(), 1u);
    browser.quit(60s);
}

}  // namespace
}  // namespace pontil

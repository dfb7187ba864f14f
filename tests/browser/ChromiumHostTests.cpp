// The whole road with a real browser: Debian's Chromium, headless, loads a
// test extension that opens the native-messaging port; Chromium finds the
// host through the manifest the application writes, starts it, and the host
// reaches a line server playing the application. The extension reports what
// it hears to the test's listener. Everything runs in a network namespace
// of the test's own with loopback only, so the browser reaches nothing else.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "Pontil/browser/BrowserHosts.h"
#include "PontilKit/base/JSONValue.h"
#include "PontilKit/messages/BrowserEndpoint.h"
#include "tests/kit/LinkTestSupport.h"
#include "tests/support/ChromiumBrowser.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestFiles.h"

using namespace pontil;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;
using test::BrowserProcess;
using test::processesMentioning;
using Peers = test::ExtensionPeers;

TEST(ChromiumHostEndToEnd, TheExtensionReachesTheApplicationThroughTheHost) {
    if (geteuid() != 0) PONTIL_SKIP() << "network namespaces need root; not running as root";
    if (::access("/usr/bin/chromium", X_OK) != 0) PONTIL_SKIP() << "chromium is not installed";
    if (::access("/usr/bin/dbus-send", X_OK) != 0) PONTIL_SKIP() << "dbus-send is not installed";
    if (::access("/usr/bin/python3", X_OK) != 0) PONTIL_SKIP() << "python3 is not installed";
    test::NetworkNamespaces ns(1);
    if (!ns.error().empty()) PONTIL_SKIP() << ns.error();

    test::TempFolder temp;
    const std::string marker = temp.path().string();
    auto home = temp.path() / "home";
    auto config = home / ".config";
    auto data = home / ".local/share";
    fs::create_directories(config / "chromium");
    fs::create_directories(data);

    // The manifest points at a wrapper that runs the real host with the
    // browser's streams and notes how it ended.
    auto status = temp.path() / "host-status";
    auto wrapper = temp.path() / "bin" / "pontil-browser-host";
    fs::create_directories(wrapper.parent_path());
    std::ofstream(wrapper) << "#!/bin/sh\n'" << PONTIL_BROWSER_HOST << "' \"$@\"\necho $? > '"
                           << status.string() << "'\n";
    ::chmod(wrapper.c_str(), 0755);
    BrowserHosts({config, home, wrapper}).registerHosts();
    ASSERT_TRUE(fs::exists(config / "chromium/NativeMessagingHosts/com.varnholt.pontil.json"));

    // The session bus starts a stand-in for the application.
    auto services = temp.path() / "services";
    fs::create_directories(services);
    auto starts = temp.path() / "starts";
    auto standIn = temp.path() / "stand-in";
    std::ofstream(standIn) << "#!/bin/sh\necho started >> '" << starts.string() << "'\n";
    ::chmod(standIn.c_str(), 0755);
    std::ofstream(services / "com.varnholt.pontil.service")
        << "[D-BUS Service]\nName=com.varnholt.pontil\nExec=" << standIn.string() << "\n";
    test::SessionBus bus(temp.path(), services);
    ASSERT_FALSE(bus.address().empty()) << bus.transcript();

    Peers peers(ns.name(0));
    auto report = peers.next("report", 30s);
    ASSERT_TRUE(report) << peers.transcript();
    auto extension = temp.path() / "extension";
    fs::copy(PONTIL_TEST_EXTENSION, extension);
    std::ofstream(extension / "report.js")
        << "const REPORT = \"http://127.0.0.1:" << *report->at("port").intValue() << "\";\n";

    auto log = temp.path() / "chromium.log";
    BrowserProcess browser({"ip", "netns", "exec", ns.name(0), "env", "HOME=" + home.string(),
                            "XDG_CONFIG_HOME=" + config.string(), "XDG_DATA_HOME=" + data.string(),
                            "XDG_CACHE_HOME=" + (home / ".cache").string(), bus.setting(),
                            "chromium", "--headless=new", "--no-sandbox", "--no-first-run",
                            "--disable-gpu", "--user-data-dir=" + (config / "chromium").string(),
                            "--disable-features=DisableLoadExtensionCommandLineSwitch",
                            "--load-extension=" + extension.string(), "about:blank"},
                           log);
    ASSERT_TRUE(browser.started());

    // The application is not up yet: the extension hears the closed state.
    auto first = peers.next("frame");
    ASSERT_TRUE(first) << peers.transcript() << test::readFile(log);
    EXPECT_EQ(first->at("message"), *JSONValue::decode(R"({"status":"closed","type":"state"})"));

    // The application comes up: token line, then the kept hello, keys sorted.
    peers.command({{"cmd", JSONValue("serve")}});
    auto serving = peers.next("serving", 30s);
    ASSERT_TRUE(serving);
    BrowserEndpoint endpoint{uint16_t(*serving->at("port").intValue()),
                             BrowserEndpoint::newToken()};
    ASSERT_TRUE(endpoint.save(data / "Pontil/Browser/endpoint.json"));
    auto token = peers.next("line");
    ASSERT_TRUE(token) << peers.transcript();
    EXPECT_EQ(token->at("text"), JSONValue(endpoint.helloLine()));
    auto hello = peers.next("line");
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->at("text"),
              JSONValue(R"({"browser":"Chromium","type":"hello","zeta":{"a":1,"b":2}})"));

    // The application's lines reach the extension.
    const std::string state =
        R"({"computer":"vm","devices":[],"platform":"linux","status":"ready","tvs":[],"type":"state"})";
    peers.command({{"cmd", JSONValue("send")}, {"text", JSONValue(state)}});
    auto heard = peers.next("frame");
    ASSERT_TRUE(heard) << peers.transcript();
    EXPECT_EQ(heard->at("message"), *JSONValue::decode(state));

    // "launch" has the bus start the application and goes no further.
    peers.command({{"cmd", JSONValue("post")},
                   {"message", JSONValue(JSONObject{{"type", JSONValue("launch")}})}});
    peers.command({{"cmd", JSONValue("post")},
                   {"message", JSONValue(JSONObject{{"type", JSONValue("ping")}})}});
    auto next = peers.next("line");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->at("text"), JSONValue(R"({"type":"ping"})"));
    for (auto until = std::chrono::steady_clock::now() + 30s;
         test::readFile(starts).empty() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(test::readFile(starts), "started\n");

    // Closing the browser ends the host with status 0 and leaves nothing.
    auto quit = browser.quit(60s);
    EXPECT_TRUE(quit.has_value()) << test::readFile(log);
    for (auto until = std::chrono::steady_clock::now() + 30s;
         test::readFile(status).empty() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(test::readFile(status), "0\n");
    EXPECT_TRUE(peers.next("ended", 30s)) << peers.transcript();
    std::vector<std::string> left;
    for (auto until = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms)) {
        left = processesMentioning(marker + "/");
        // The peers and the bus are the test's own and still run.
        std::erase_if(left, [&](const std::string& p) {
            return p.find("browser_peers.py") != std::string::npos ||
                   p.find("dbus-daemon") != std::string::npos;
        });
        if (left.empty()) break;
    }
    EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace

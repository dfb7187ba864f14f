// The browser road end to end with a real browser: Debian's Chromium,
// headless, runs the test extension, which opens the native-messaging port;
// the real host program reaches the application model of this test, whose
// phone is a kit peer. The test's thread and every thread after it live in a
// network namespace of the test's own, so the browser, the host and the
// model meet on a loopback nobody else sees.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "Pontil/browser/BrowserHosts.h"
#include "PontilKit/messages/Share.h"
#include "tests/core/BrowserTestSupport.h"
#include "tests/support/ChromiumBrowser.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/SharedThreads.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the model's main queue on a thread of its own while the test waits
// on the browser; stopped before the test touches the model again.
class MainQueuePump {
  public:
    explicit MainQueuePump(std::shared_ptr<ManualMainQueue> queue)
        : thread_([this, queue = std::move(queue)] {
              while (!stop_) {
                  queue->waitForDue(10ms);
                  queue->runPending();
              }
          }) {}
    ~MainQueuePump() {
        stop_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

JSONObject shareMessage(const std::string& id, const std::string& device, const std::string& key,
                        const std::string& value) {
    return {{"type", JSONValue("share")},
            {"id", JSONValue(id)},
            {"device", JSONValue(device)},
            {key, JSONValue(value)}};
}

TEST(ChromiumCompanionEndToEnd, TheExtensionSeesThePhoneAndItsSharesReachIt) {
    if (geteuid() != 0) PONTIL_SKIP() << "network namespaces need root; not running as root";
    if (::access("/usr/bin/chromium", X_OK) != 0) PONTIL_SKIP() << "chromium is not installed";
    if (::access("/usr/bin/python3", X_OK) != 0) PONTIL_SKIP() << "python3 is not installed";
    test::NetworkNamespaces ns(1);
    if (!ns.error().empty()) PONTIL_SKIP() << ns.error();
    // Every socket the test makes, on this thread or the process's shared
    // ones, is made in the namespace; after the test they make them where
    // they did before.
    test::SharedThreadsIn shared(ns.name(0));
    ASSERT_TRUE(shared.moved());
    test::ThreadIn here(ns.name(0));
    ASSERT_TRUE(here.entered());

    test::TempFolder temp;
    auto home = temp.path() / "home";
    auto config = home / ".config";
    auto data = home / ".local/share";
    fs::create_directories(config / "chromium");
    fs::create_directories(data);
    BrowserHosts({config, home, PONTIL_BROWSER_HOST}).registerHosts();

    test::BrowserOverLoopback t;
    // The host finds the model's bridge where the data folder's rule says.
    auto& bridge = *t.companion().bridge;
    const BrowserEndpoint endpoint{bridge.port().value_or(0), bridge.token};
    ASSERT_TRUE(endpoint.save(data / "Pontil/Browser/endpoint.json"));

    test::ExtensionPeers peers(ns.name(0));
    auto report = peers.next("report", 30s);
    ASSERT_TRUE(report) << peers.transcript();
    auto extension = temp.path() / "extension";
    fs::copy(PONTIL_TEST_EXTENSION, extension);
    std::ofstream(extension / "report.js")
        << "const REPORT = \"http://127.0.0.1:" << *report->at("port").intValue() << "\";\n";

    auto log = temp.path() / "chromium.log";
    std::optional<test::BrowserProcess> browser;
    browser.emplace(
        std::vector<std::string>{
            "ip", "netns", "exec", ns.name(0), "env", "HOME=" + home.string(),
            "XDG_CONFIG_HOME=" + config.string(), "XDG_DATA_HOME=" + data.string(),
            "XDG_CACHE_HOME=" + (home / ".cache").string(), "chromium", "--headless=new",
            "--no-sandbox", "--no-first-run", "--disable-gpu",
            "--user-data-dir=" + (config / "chromium").string(),
            "--disable-features=DisableLoadExtensionCommandLineSwitch",
            "--load-extension=" + extension.string(), "about:blank"},
        log);
    ASSERT_TRUE(browser->started());

    test::TempFolder files;
    std::string bytes(200'000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 % 251);
    test::writeFile(files / "photo.bin", bytes);
    {
        MainQueuePump pump(t.app.queue);
        auto first = peers.next("frame");
        ASSERT_TRUE(first) << peers.transcript() << test::readFile(log);
        const auto& state = first->at("message");
        ASSERT_TRUE(state.asObject()) << peers.transcript();
        EXPECT_EQ(state.asObject()->at("status"), JSONValue("ready"));
        EXPECT_NE(state.encoded().value_or("").find(t.peer.id), std::string::npos)
            << state.encoded().value_or("");

        peers.command({{"cmd", JSONValue("post")},
                       {"message",
                        JSONValue(shareMessage("1", t.peer.id, "link", "https://example.com/a"))}});
        peers.command({{"cmd", JSONValue("post")},
                       {"message", JSONValue(shareMessage("2", t.peer.id, "file",
                                                          (files / "photo.bin").string()))}});
        // Both requests are answered, each by its id, in either order; state
        // lines the model broadcasts meanwhile may come between.
        std::map<std::string, JSONValue> results;
        while (results.size() < 2) {
            auto frame = peers.next("frame");
            ASSERT_TRUE(frame) << peers.transcript();
            const auto& m = frame->at("message");
            const auto* object = m.asObject();
            if (object && object->count("type") && object->at("type") == JSONValue("result") &&
                object->count("id") && object->at("id").asString())
                results.emplace(*object->at("id").asString(), m);
        }
        for (const std::string id : {"1", "2"}) {
            ASSERT_TRUE(results.count(id)) << id;
            EXPECT_EQ(results.at(id), *JSONValue::decode(BrowserEvents::result(id, true)))
                << results.at(id).encoded().value_or("");
        }
        auto shares = t.arrived(PacketType::shareRequest, 2);
        ASSERT_EQ(shares.size(), 2u);
        EXPECT_EQ(shares[0].readString(Share::urlKey), "https://example.com/a");
        EXPECT_EQ(shares[1].readString(Share::filenameKey), "photo.bin");
        int fd = ::open((files / "received").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        auto done = std::make_shared<std::atomic<int>>(0);
        t.peer.devices().at(0)->receivePayload(shares[1], fd, nullptr,
                                               [done](Result<void> r) { *done = r ? 1 : 2; });
        EXPECT_TRUE(test::waitFor([&] { return *done != 0; }));
        ::close(fd);
        EXPECT_EQ(*done, 1);
        EXPECT_TRUE(test::readFile(files / "received") == bytes);
    }

    // The application goes away: the extension hears it once.
    t.app.dropModel();
    auto closed = peers.next("frame");
    ASSERT_TRUE(closed) << peers.transcript();
    EXPECT_EQ(closed->at("message"), *JSONValue::decode(BrowserEvents::closed()));
    // The host retries every two seconds and stays quiet about it.
    EXPECT_FALSE(peers.next("frame", 5s)) << peers.transcript();
    browser->quit(60s);
}

}  // namespace
}  // namespace pontil

// The browser bridge on real loopback sockets: admission by the token line,
// the guards on unadmitted and admitted connections, broadcasts, closing,
// and the endpoint file it publishes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "Pontil/browser/BrowserBridge.h"
#include "Pontil/platform/fake/CapturingLogSink.h"
#include "PontilKit/messages/BrowserEvents.h"
#include "tests/support/BrowserLineClient.h"
#include "tests/support/LoopbackCrowd.h"
#include "tests/support/Needs.h"
#include "tests/support/OtherUserClients.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;
using test::BrowserLineClient;

// A started bridge whose callbacks are written down as they come, on the
// bridge's queue, as "connected <key>", "request <type> <id>" and "closed
// <key>".
class BridgeBench {
  public:
    explicit BridgeBench(std::function<void(BrowserBridge::Options&)> tweak = nullptr) {
        BrowserBridge::Options options;
        options.endpointFile = folder.path() / "Browser" / "endpoint.json";
        options.log = Log("browser", log);
        if (tweak) tweak(options);
        bridge = std::make_shared<BrowserBridge>(options);
        // The callbacks hold the notes themselves, not the bench: a connection
        // closing as the bench goes still finds them.
        bridge->onConnected = [notes = notes_](const std::shared_ptr<BrowserConnection>& c) {
            notes->add("connected " + c->key);
        };
        bridge->onRequest = [notes = notes_](const std::shared_ptr<BrowserConnection>& c,
                                             const BrowserRequest& request) {
            std::string what = "request";
            if (auto* hello = std::get_if<BrowserRequest::Hello>(&request.kind))
                what += " hello " + hello->browser;
            else
                what += " other";
            notes->add(what + " " + c->key);
        };
        bridge->onClosed = [notes = notes_](const std::shared_ptr<BrowserConnection>& c) {
            notes->add("closed " + c->key);
        };
        bridge->start();
    }

    uint16_t port() const { return bridge->port().value_or(0); }
    std::string tokenLine() const { return BrowserEndpoint{0, bridge->token}.helloLine(); }

    // A client that has passed the token check; its key once admitted.
    std::string admit(BrowserLineClient& client) {
        size_t before = count("connected ");
        EXPECT_TRUE(client.writeLine(tokenLine()));
        EXPECT_TRUE(waitUntil([&] { return count("connected ") > before; }));
        auto all = events();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->rfind("connected ", 0) == 0) return it->substr(10);
        return {};
    }

    std::vector<std::string> events() const {
        std::lock_guard guard(notes_->lock);
        return notes_->events;
    }
    size_t count(const std::string& prefix) const {
        size_t n = 0;
        for (const auto& event : events()) n += event.rfind(prefix, 0) == 0;
        return n;
    }
    // Checks at every callback, and every few milliseconds for what the
    // callbacks do not announce (the endpoint file).
    bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
        auto end = std::chrono::steady_clock::now() + limit;
        std::unique_lock guard(notes_->lock);
        while (true) {
            guard.unlock();
            bool met = condition();
            guard.lock();
            if (met) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            notes_->changed.wait_for(guard, 20ms);
        }
    }

    test::TempFolder folder;
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    std::shared_ptr<BrowserBridge> bridge;

  private:
    struct Notes {
        void add(std::string event) {
            {
                std::lock_guard guard(lock);
                events.push_back(std::move(event));
            }
            changed.notify_all();
        }
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::string> events;
    };
    std::shared_ptr<Notes> notes_ = std::make_shared<Notes>();
};

const std::string kHello = R"({"browser":"Firefox","type":"hello"})";

TEST(BrowserBridgeAdmission, TokenAndRequestInOneReadAreHandledInOrder) {
    BridgeBench bench;
    BrowserLineClient client(bench.port());
    ASSERT_TRUE(client.write(bench.tokenLine() + "\n" + kHello + "\n"));
    ASSERT_TRUE(bench.waitUntil([&] { return bench.events().size() == 2; }));
    auto events = bench.events();
    ASSERT_EQ(events[0].rfind("connected ", 0), 0u);
    auto key = events[0].substr(10);
    EXPECT_EQ(key.size(), 36u);
    EXPECT_EQ(events[1], "request hello Firefox " + key);
}

TEST(BrowserBridgeAdmission, AWrongFirstLineIsCutWithoutAnyCallback) {
    BridgeBench bench;
    const std::string token = bench.bridge->token;
    for (const std::string& first : {
             std::string(R"({"token":"0123456789abcdef0123456789abcdef"})"),  // another launch's
             std::string(R"({"token":12345678901234567890})"),                // a number
             std::string(),                                                   // an empty line
             R"({"token":")" + token + R"(x"})",                              // one character more
         }) {
        SCOPED_TRACE(first);
        BrowserLineClient client(bench.port());
        ASSERT_TRUE(client.write(first + "\n" + kHello + "\n"));
        EXPECT_TRUE(client.closedByPeer());
    }
    // A good client afterwards is the only one ever seen.
    BrowserLineClient good(bench.port());
    auto key = bench.admit(good);
    EXPECT_EQ(bench.events(), std::vector<std::string>{"connected " + key});
}

TEST(BrowserBridgeAdmission, AnUnadmittedConnectionIsHeldToADeadlineAndASmallBuffer) {
    BridgeBench bench([](BrowserBridge::Options& o) { o.admissionTimeout = 300ms; });
    BrowserLineClient idle(bench.port());
    BrowserLineClient admitted(bench.port());
    bench.admit(admitted);
    EXPECT_TRUE(idle.closedByPeer());
    // The deadline is for the token line only.
    EXPECT_TRUE(admitted.quietFor(600ms));
    ASSERT_TRUE(admitted.writeLine(kHello));
    EXPECT_TRUE(bench.waitUntil([&] { return bench.count("request hello") == 1; }));

    // A token line never comes in more than a kilobyte.
    BrowserLineClient flooding(bench.port());
    flooding.write(std::string(1025, 'x'));
    EXPECT_TRUE(flooding.closedByPeer(5s));
    EXPECT_EQ(bench.count("closed "), 0u);
}

TEST(BrowserBridgeAdmission, ConnectionsOverTheCapAreClosedAtOnce) {
    BridgeBench bench([](BrowserBridge::Options& o) { o.maxConnections = 2; });
    BrowserLineClient first(bench.port());
    BrowserLineClient second(bench.port());
    bench.admit(first);
    ASSERT_TRUE(second.write("{\"tok"));  // unadmitted, still counted
    BrowserLineClient third(bench.port());
    EXPECT_TRUE(third.closedByPeer(5s));
    EXPECT_TRUE(first.quietFor(100ms));
    ASSERT_TRUE(first.writeLine(kHello));
    EXPECT_TRUE(bench.waitUntil([&] { return bench.count("request hello") == 1; }));
}

TEST(BrowserBridgeAdmission, AnotherUsersConnectionsAreClosedBeforeTheyTakeAPlace) {
    BridgeBench bench([](BrowserBridge::Options& o) {
        o.maxConnections = 4;
        o.admissionTimeout = 120s;  // nothing unadmitted leaves on its own here
    });
    // Twice the cap, all accepted before our own connection.
    test::OtherUserClients others(bench.port(), 8);
    if (!others.ready()) PONTIL_SKIP() << others.why();
    BrowserLineClient own(bench.port());
    ASSERT_TRUE(own.connected());
    ASSERT_TRUE(own.writeLine(bench.tokenLine()));
    EXPECT_TRUE(bench.waitUntil([&] { return bench.count("connected ") == 1; }, 10s));
    EXPECT_EQ(others.closedWithin(10s), 8);
}

// Another user connecting and closing fast (500 a second, as fast as one
// was seen to), holding nothing, among tens of
// thousands of sockets: turning each connection away must cost little
// enough that the bridge keeps up, or our browser's connection queues
// behind them.
TEST(BrowserBridgeAdmission, AnotherUsersFastConnectionsLeaveOurBrowsersAnswered) {
    test::LoopbackCrowd crowd(10'000);
    if (!crowd.ready()) PONTIL_SKIP() << crowd.why();
    BridgeBench bench;
    test::OtherUserChurn churn(bench.port(), 2'000, 500);
    if (!churn.ready()) PONTIL_SKIP() << churn.why();
    std::chrono::steady_clock::duration slowest{};
    size_t answered = 0;
    while (!churn.made()) {
        auto began = std::chrono::steady_clock::now();
        BrowserLineClient own(bench.port());
        ASSERT_TRUE(own.connected());
        ASSERT_TRUE(own.write(bench.tokenLine() + "\n" + kHello + "\n"));
        EXPECT_TRUE(bench.waitUntil([&] { return bench.count("request hello") > answered; }));
        slowest = std::max(slowest, std::chrono::steady_clock::now() - began);
        ++answered;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_GE(churn.made().value_or(0), 1'800);
    // Answered again and again while the crowd churns: the former
    // per-connection scan left ours 30 s and more behind the queue, past
    // the churn's end, so it was answered once. How long the slowest answer
    // took depends on the machine's load: it is reported, not judged.
    EXPECT_GE(answered, 3u);
    RecordProperty(
        "slowest_answer_ms",
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()));
}

TEST(BrowserBridgeLines, FourMebibytesWaitingStayOpenAndOneByteMoreCloses) {
    BridgeBench bench;
    BrowserLineClient within(bench.port());
    auto withinKey = bench.admit(within);
    ASSERT_TRUE(within.write(std::string(BrowserBridge::maxLine, 'a')));
    // The long line is no request; the connection still serves the next.
    ASSERT_TRUE(within.write("\n" + kHello + "\n"));
    EXPECT_TRUE(
        bench.waitUntil([&] { return bench.count("request hello Firefox " + withinKey) == 1; }));

    BrowserLineClient over(bench.port());
    auto overKey = bench.admit(over);
    over.write(std::string(BrowserBridge::maxLine + 1, 'a'));
    EXPECT_TRUE(over.closedByPeer());
    EXPECT_TRUE(bench.waitUntil([&] { return bench.count("closed " + overKey) == 1; }));
    EXPECT_EQ(bench.count("closed " + withinKey), 0u);
}

TEST(BrowserBridgeLines, EmptyAndRejectedLinesAreIgnoredAndTheEndHandlesTheLastLine) {
    BridgeBench bench;
    BrowserLineClient client(bench.port());
    auto key = bench.admit(client);
    ASSERT_TRUE(client.write("\n[1,2]\n{\"type\":\"launch\"}\n" + kHello + "\n"));
    client.finish();
    ASSERT_TRUE(bench.waitUntil([&] { return bench.count("closed ") == 1; }));
    EXPECT_EQ(bench.events(),
              (std::vector<std::string>{"connected " + key, "request hello Firefox " + key,
                                        "closed " + key}));
    EXPECT_TRUE(client.closedByPeer());
    EXPECT_TRUE(bench.bridge->openConnections().empty());
}

TEST(BrowserBridgeBroadcast, EveryAdmittedConnectionGetsEachLineInAdmissionOrder) {
    BridgeBench bench;
    BrowserLineClient waiting(bench.port());
    // With none admitted a broadcast reaches nobody.
    bench.bridge->broadcast(BrowserEvents::call(true));
    EXPECT_TRUE(waiting.quietFor(200ms));

    BrowserLineClient first(bench.port());
    BrowserLineClient second(bench.port());
    auto firstKey = bench.admit(first);
    auto secondKey = bench.admit(second);
    auto open = bench.bridge->openConnections();
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0]->key, firstKey);
    EXPECT_EQ(open[1]->key, secondKey);

    bench.bridge->broadcast("one");
    open[1]->send("only second");
    bench.bridge->broadcast("two");
    EXPECT_EQ(first.readLine(), "one");
    EXPECT_EQ(first.readLine(), "two");
    EXPECT_EQ(second.readLine(), "one");
    EXPECT_EQ(second.readLine(), "only second");
    EXPECT_EQ(second.readLine(), "two");
    EXPECT_TRUE(waiting.quietFor(100ms));
}

TEST(BrowserBridgeEndpoint, OneListenerPublishesThisLaunchsPortAndTokenPrivately) {
    BridgeBench bench;
    auto port = bench.port();
    ASSERT_NE(port, 0);
    bench.bridge->start();
    EXPECT_EQ(bench.bridge->port(), port);
    auto file = bench.folder.path() / "Browser" / "endpoint.json";
    ASSERT_TRUE(bench.waitUntil([&] { return BrowserEndpoint::load(file).has_value(); }));
    EXPECT_EQ(BrowserEndpoint::load(file), (BrowserEndpoint{port, bench.bridge->token}));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Another bridge is another launch.
    BridgeBench other;
    EXPECT_NE(other.bridge->token, bench.bridge->token);
}

TEST(BrowserBridgeEndpoint, AnUnwritableFolderIsLoggedAndTheBridgeStillServes) {
    test::TempFolder place;
    std::ofstream(place / "plain") << "a file, not a folder";
    BridgeBench bench(
        [&](BrowserBridge::Options& o) { o.endpointFile = place / "plain" / "endpoint.json"; });
    BrowserLineClient client(bench.port());
    bench.admit(client);
    auto errors = bench.log->messages(LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Could not save the browser bridge's port: ", 0), 0u) << errors[0];
    EXPECT_GT(errors[0].size(), std::string("Could not save the browser bridge's port: ").size());
}

}  // namespace
}  // namespace pontil

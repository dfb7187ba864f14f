// The browser host relay between a browser's frames (socket pairs) and a line
// server on loopback playing the application's bridge.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "PontilKit/messages/Browser.h"
#include "PontilKit/messages/BrowserEvents.h"
#include "PontilKit/messages/BrowserHostRelay.h"
#include "tests/kit/BrowserRelaySupport.h"
#include "tests/kit/LinkTestSupport.h"
#include "tests/support/Needs.h"

using namespace pontil;
using namespace std::chrono_literals;
using test::BrowserEnd;
using test::LineServer;

namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef";
const std::string kClosed = R"({"status":"closed","type":"state"})";

// A relay on its own thread, an endpoint the test switches on and off, and
// a count of the attempts that asked for it.
class RelayRig {
  public:
    explicit RelayRig(std::chrono::milliseconds retry = 10ms) {
        relay_ = std::make_unique<BrowserHostRelay>(browser.relayInput(), browser.relayOutput(),
                                                    [this] { return ask(); });
        relay_->retryDelay = retry;
        relay_->launch = [this] { ++launches; };
    }
    ~RelayRig() {
        browser.closeInput();
        if (thread_.joinable()) thread_.join();
    }

    void start() {
        thread_ = std::thread([this] {
            relay_->run();
            returned = true;
        });
    }
    void point(std::optional<uint16_t> port) {
        std::lock_guard guard(lock_);
        port_ = port;
    }
    int attempts() const { return attempts_; }
    bool waitForAttempts(int count, std::chrono::milliseconds timeout = 30s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (attempts_ < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    bool waitForLaunches(int count, std::chrono::milliseconds timeout = 30s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (launches < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    void stop() {
        browser.closeInput();
        thread_.join();
    }

    BrowserEnd browser;
    std::atomic<int> launches{0};
    std::atomic<bool> returned{false};

  private:
    std::optional<BrowserEndpoint> ask() {
        ++attempts_;
        std::lock_guard guard(lock_);
        if (!port_) return std::nullopt;
        return BrowserEndpoint{*port_, kToken};
    }

    std::mutex lock_;
    std::optional<uint16_t> port_;
    std::atomic<int> attempts_{0};
    std::unique_ptr<BrowserHostRelay> relay_;
    std::thread thread_;
};

// The relay takes browser messages for a connection only once it is made
// (token and replay sent); a line from the application reaching the browser
// shows that it is.
void waitUntilRelaying(LineServer& app, BrowserEnd& browser) {
    ASSERT_TRUE(app.send("{\"ready\":1}\n"));
    ASSERT_EQ(browser.nextFrame(), "{\"ready\":1}");
}

TEST(BrowserHostRelayStates, OneClosedStatePerLossNeverOnePerRetry) {
    RelayRig rig;
    rig.start();
    EXPECT_EQ(rig.browser.nextFrame(), kClosed);
    // At 2 s a retry, this is a minute and more of the application down.
    ASSERT_TRUE(rig.waitForAttempts(40));
    EXPECT_EQ(rig.browser.nextFrame(200ms), std::nullopt);

    LineServer app;
    rig.point(app.port());
    EXPECT_EQ(app.nextLine(), R"({"token":")" + kToken + R"("})");
    auto state =
        R"({"computer":"vm","devices":[],"platform":"linux","status":"ready","tvs":[],"type":"state"})";
    ASSERT_TRUE(app.send(std::string(state) + "\n"));
    EXPECT_EQ(rig.browser.nextFrame(), state);

    // Each lost connection is told once; reconnecting tells nothing.
    for (int loss = 1; loss <= 2; ++loss) {
        SCOPED_TRACE(loss);
        app.drop();
        EXPECT_EQ(rig.browser.nextFrame(), kClosed);
        ASSERT_TRUE(app.waitForConnection(loss + 1));
        EXPECT_EQ(app.nextLine(), R"({"token":")" + kToken + R"("})");
    }
    rig.point(std::nullopt);
    app.drop();
    EXPECT_EQ(rig.browser.nextFrame(), kClosed);
    int seen = rig.attempts();
    ASSERT_TRUE(rig.waitForAttempts(seen + 20));
    EXPECT_EQ(rig.browser.nextFrame(200ms), std::nullopt);
}

TEST(BrowserHostRelayReplay, TheLatestHelloThenMediaFollowTheTokenLine) {
    RelayRig rig;
    rig.start();
    EXPECT_EQ(rig.browser.nextFrame(), kClosed);
    rig.browser.send(R"({"type":"media","players":[{"id":"1"}]})");
    rig.browser.send(R"({"type":"hello","browser":"Old"})");
    rig.browser.send(R"({"browser":"New","type":"hello"})");
    rig.browser.send(R"({"type":"share","device":"d","text":"lost while down"})");
    // Input is read in order: once the launch ran, all four were handled.
    rig.browser.send(R"({"type":"launch"})");
    ASSERT_TRUE(rig.waitForLaunches(1));

    LineServer app;
    rig.point(app.port());
    EXPECT_EQ(app.nextLine(), R"({"token":")" + kToken + R"("})");
    EXPECT_EQ(app.nextLine(), R"({"browser":"New","type":"hello"})");
    EXPECT_EQ(app.nextLine(), R"({"players":[{"id":"1"}],"type":"media"})");
    EXPECT_TRUE(app.quiet(100ms));

    // Connected: untyped and oddly typed messages pass but are never kept.
    waitUntilRelaying(app, rig.browser);
    rig.browser.send(R"({"z":1,"a":{"y":2,"b":"x/y"}})");
    rig.browser.send(R"({"type":5,"k":"v"})");
    rig.browser.send(R"({"type":"media","players":[]})");
    EXPECT_EQ(app.nextLine(), R"({"a":{"b":"x/y","y":2},"z":1})");
    EXPECT_EQ(app.nextLine(), R"({"k":"v","type":5})");
    EXPECT_EQ(app.nextLine(), R"({"players":[],"type":"media"})");

    app.drop();
    EXPECT_EQ(rig.browser.nextFrame(), kClosed);
    EXPECT_EQ(app.nextLine(), R"({"token":")" + kToken + R"("})");
    EXPECT_EQ(app.nextLine(), R"({"browser":"New","type":"hello"})");
    EXPECT_EQ(app.nextLine(), R"({"players":[],"type":"media"})");
    EXPECT_TRUE(app.quiet(100ms));
}

TEST(BrowserHostRelayMessages, OnlyObjectsPassAndLaunchStaysWithTheHost) {
    RelayRig rig;
    LineServer app;
    rig.point(app.port());
    rig.start();
    EXPECT_EQ(app.nextLine(), R"({"token":")" + kToken + R"("})");
    waitUntilRelaying(app, rig.browser);
    for (const char* dropped : {R"([1,2])", R"("hello")", "17", "null", "{broken", ""})
        rig.browser.send(dropped);
    rig.browser.send(R"({"type":"launch"})");
    rig.browser.send(R"({"type":"launch","extra":[1]})");
    rig.browser.send(R"({"type":"share","text":"line\nfeed","device":"d"})");
    EXPECT_EQ(app.nextLine(), R"({"device":"d","text":"line\nfeed","type":"share"})");
    EXPECT_TRUE(app.quiet(100ms));
    EXPECT_EQ(rig.launches, 2);

    // Without a connection "launch" still starts the application.
    rig.point(std::nullopt);
    app.drop();
    EXPECT_EQ(rig.browser.nextFrame(), kClosed);
    rig.browser.send(R"({"type":"launch"})");
    EXPECT_TRUE(rig.waitForLaunches(3));
}

TEST(BrowserHostRelayMessages, ApplicationLinesUpTo1MiBBecomeFrames) {
    RelayRig rig;
    LineServer app;
    rig.point(app.port());
    rig.start();
    ASSERT_TRUE(app.nextLine());
    std::string exact(Browser::maxMessage, 'x');
    std::string over(Browser::maxMessage + 1, 'y');
    ASSERT_TRUE(app.send("{\"a\":1}\n" + exact + "\n" + over + "\n\n{\"b\":2}\n"));
    EXPECT_EQ(rig.browser.nextFrame(), "{\"a\":1}");
    auto big = rig.browser.nextFrame();
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size(), exact.size());
    EXPECT_EQ(rig.browser.nextFrame(), "");  // the empty line
    EXPECT_EQ(rig.browser.nextFrame(), "{\"b\":2}");
    // Bad UTF-8 from the application reaches the browser repaired.
    ASSERT_TRUE(app.send("{\"c\":\"\xff\"}\n"));
    EXPECT_EQ(rig.browser.nextFrame(), "{\"c\":\"\xEF\xBF\xBD\"}");
}

TEST(BrowserHostRelayMessages, MoreThan4MiBWithoutALineFeedEndsTheConnection) {
    RelayRig rig;
    LineServer app;
    rig.point(app.port());
    rig.start();
    ASSERT_TRUE(app.nextLine());
    std::string flood(BrowserHostRelay::maxPendingLine + 1, 'f');
    app.send(flood);  // may fail part-way once the relay has gone
    EXPECT_TRUE(app.waitForEnd(1));
    EXPECT_EQ(rig.browser.nextFrame(), kClosed);
    // It tries again and works as before.
    EXPECT_TRUE(app.waitForConnection(2));
    EXPECT_EQ(app.nextLine(), R"({"token":")" + kToken + R"("})");
}

TEST(BrowserHostRelayEnd, EndOfInputShutsTheConnectionAtOnce) {
    RelayRig rig(std::chrono::milliseconds(60'000));
    LineServer app;
    rig.point(app.port());
    rig.start();
    ASSERT_TRUE(app.nextLine());
    rig.stop();
    EXPECT_TRUE(rig.returned);
    EXPECT_TRUE(app.waitForEnd(1, 5s));
}

TEST(BrowserHostRelayEnd, AFrameOver64MiBEndsTheRelayLikeTheEndOfInput) {
    RelayRig rig(std::chrono::milliseconds(60'000));
    LineServer app;
    rig.point(app.port());
    rig.start();
    ASSERT_TRUE(app.nextLine());
    rig.browser.sendBytes(std::string("\x01\x00\x00\x04", 4));  // 64 MiB + 1
    EXPECT_TRUE(app.waitForEnd(1, 5s));
    for (int i = 0; i < 1000 && !rig.returned; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(rig.returned);
}

TEST(BrowserHostRelayEnd, AClosedOutputChangesNothingUntilInputEnds) {
    RelayRig rig;
    LineServer app;
    rig.point(app.port());
    rig.start();
    ASSERT_TRUE(app.nextLine());
    waitUntilRelaying(app, rig.browser);
    rig.browser.closeOutput();
    ASSERT_TRUE(app.send("{\"to\":\"nobody\"}\n"));
    rig.browser.send(R"({"type":"hello","browser":"x"})");
    EXPECT_EQ(app.nextLine(), R"({"browser":"x","type":"hello"})");
    EXPECT_FALSE(rig.returned);
}

// The caller may close the output once run() has returned, and its number
// may then stand for another file: the application side, still asking for
// the endpoint when the browser left, writes nothing after that.
TEST(BrowserHostRelayEnd, NothingReachesTheOutputOnceRunHasReturned) {
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool asked = false;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    LineServer app;
    BrowserEnd browser;
    BrowserHostRelay relay(browser.relayInput(), browser.relayOutput(),
                           [gate, port = app.port()]() -> std::optional<BrowserEndpoint> {
                               std::unique_lock guard(gate->lock);
                               gate->asked = true;
                               gate->changed.notify_all();
                               gate->changed.wait(guard, [&] { return gate->open; });
                               return BrowserEndpoint{port, kToken};
                           });
    relay.retryDelay = 10ms;
    std::thread runner([&] { relay.run(); });
    bool asked;
    {
        std::unique_lock guard(gate->lock);
        asked = gate->changed.wait_for(guard, 30s, [&] { return gate->asked; });
    }
    browser.closeInput();
    runner.join();
    {
        std::lock_guard guard(gate->lock);
        gate->open = true;
    }
    gate->changed.notify_all();
    ASSERT_TRUE(asked);
    // It connects, finds the relay stopped and lets the connection go; a
    // frame would follow straight after.
    EXPECT_TRUE(app.waitForEnd(1));
    EXPECT_EQ(browser.nextFrame(500ms), std::nullopt);
}

// Any local user can bind a port the application left; the relay must not
// hand such a listener the token or the browser's tabs.
TEST(BrowserHostRelayOwner, AListenerOfAnotherUserIsRefused) {
    if (geteuid() != 0) PONTIL_SKIP() << "running a listener as another user needs root";
    if (::access("/usr/bin/setpriv", X_OK) != 0) PONTIL_SKIP() << "setpriv is not installed";
    // The listener as "nobody", reporting its port and then every byte count.
    test::ChildProcess stranger({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                 "--clear-groups", "/usr/bin/python3", "-u", "-c",
                                 "import socket\n"
                                 "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen(4)\n"
                                 "print(s.getsockname()[1])\n"
                                 "while True:\n"
                                 "  c,_=s.accept(); n=0\n"
                                 "  while True:\n"
                                 "    b=c.recv(65536)\n"
                                 "    if not b: break\n"
                                 "    n+=len(b)\n"
                                 "  print('bytes', n); c.close()\n"});
    auto port = stranger.readLine(30s);
    ASSERT_TRUE(port && !port->empty()) << stranger.transcript();
    RelayRig rig;
    rig.point(uint16_t(std::stoi(*port)));
    rig.start();
    rig.browser.send(R"({"type":"hello","browser":"secret tabs"})");
    EXPECT_EQ(rig.browser.nextFrame(), kClosed);
    EXPECT_EQ(stranger.readLine(30s), "bytes 0");
    EXPECT_EQ(stranger.readLine(30s), "bytes 0");  // and on the retry
}

}  // namespace

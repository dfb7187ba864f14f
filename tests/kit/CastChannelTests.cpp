#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "PontilKit/tv/CastChannel.h"
#include "PontilKit/tv/GoogleCast.h"
#include "tests/kit/CastReceiverPeer.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;
using kit_test::CastReceiver;

constexpr auto kLimit = 20s;

Result<std::shared_ptr<CastChannel>> connectTo(const CastEndpoint& endpoint,
                                               CastChannel::Timeouts timeouts = {}) {
    auto promise = std::make_shared<std::promise<Result<std::shared_ptr<CastChannel>>>>();
    auto future = promise->get_future();
    CastChannel::connect(
        endpoint, [promise](Result<std::shared_ptr<CastChannel>> r) { promise->set_value(r); },
        timeouts);
    if (future.wait_for(kLimit) != std::future_status::ready) {
        return Unexpected(ProtocolError("test: no completion"));
    }
    return future.get();
}

// A request in flight; its outcome is read with get().
class Pending {
  public:
    Pending(CastChannel& channel, std::string_view ns, const JSONObject& payload,
            std::chrono::milliseconds timeout, CastChannel::Match match)
        : promise_(std::make_shared<std::promise<Result<JSONObject>>>()),
          calls_(std::make_shared<std::atomic<int>>(0)),
          future_(promise_->get_future()) {
        channel.request(ns, GoogleCast::receiver, payload, timeout, std::move(match),
                        [promise = promise_, calls = calls_](Result<JSONObject> r) {
                            if (calls->fetch_add(1) == 0) promise->set_value(std::move(r));
                        });
    }
    Result<JSONObject> get() {
        if (future_.wait_for(kLimit) != std::future_status::ready) {
            return Unexpected(ProtocolError("test: no completion"));
        }
        return future_.get();
    }
    bool done() const { return future_.wait_for(0s) == std::future_status::ready; }
    int calls() const { return calls_->load(); }

  private:
    std::shared_ptr<std::promise<Result<JSONObject>>> promise_;
    std::shared_ptr<std::atomic<int>> calls_;
    std::future<Result<JSONObject>> future_;
};

CastChannel::Match byId(int64_t id) {
    return [id](const JSONObject& reply) { return GoogleCast::requestId(reply) == id; };
}
CastChannel::Match byType(std::string type) {
    return [type](const JSONObject& reply) { return GoogleCast::type(reply) == type; };
}

std::string errorText(const Result<JSONObject>& r) {
    return r ? std::string("no error") : r.error().description();
}

// A channel to a receiver started in the given modes.
class CastChannelTest : public ::testing::Test {
  protected:
    void start(std::vector<std::string> modes = {}, CastChannel::Timeouts timeouts = {}) {
        receiver_ = std::make_unique<CastReceiver>(std::move(modes));
        ASSERT_NE(receiver_->port(), 0) << "the Cast receiver didn't start";
        auto connected = connectTo(receiver_->endpoint(), timeouts);
        ASSERT_TRUE(connected) << connected.error().description();
        channel_ = *connected;
    }
    // A receiver status request, as any sender would make it.
    Pending status(std::chrono::milliseconds timeout = 5s) {
        auto id = channel_->newRequestId();
        return Pending(*channel_, GoogleCast::receiverNamespace, GoogleCast::receiverStatus(id),
                       timeout, byId(id));
    }

    std::unique_ptr<CastReceiver> receiver_;
    std::shared_ptr<CastChannel> channel_;
};

TEST_F(CastChannelTest, AnswersEachPingToItsSourceAndPingsOnItsOwn) {
    PONTIL_NEED_NODE_PEERS();
    start({}, {.connect = 5s, .heartbeat = 100ms});
    // The receiver pings from "receiver-0" and from an application once we
    // connect.
    channel_->send(GoogleCast::connection, GoogleCast::receiver, GoogleCast::connect());
    ASSERT_TRUE(receiver_->waitFor([](const CastReceiver::Events& events) {
        return CastReceiver::messages(events, GoogleCast::heartbeat, "PONG").size() == 2 &&
               CastReceiver::messages(events, GoogleCast::heartbeat, "PING").size() >= 2;
    }));
    auto events = receiver_->events();
    std::vector<std::string> pongsTo;
    for (const auto& m : CastReceiver::messages(events, GoogleCast::heartbeat, "PONG")) {
        pongsTo.push_back(CastReceiver::type(m, "destination"));
        EXPECT_EQ(CastReceiver::type(m, "source"), "sender-0");
    }
    std::sort(pongsTo.begin(), pongsTo.end());
    EXPECT_EQ(pongsTo, (std::vector<std::string>{"receiver-0", "web-42"}));
    for (const auto& m : CastReceiver::messages(events, GoogleCast::heartbeat, "PING")) {
        EXPECT_EQ(CastReceiver::type(m, "destination"), "receiver-0");
    }
    // Nothing but heartbeats follows our CONNECT.
    for (const auto& m : CastReceiver::messages(events)) {
        if (CastReceiver::type(m, "namespace") == GoogleCast::heartbeat) continue;
        EXPECT_EQ(CastReceiver::typeOf(m), "CONNECT");
    }
    EXPECT_TRUE(channel_->isOpen());
}

TEST_F(CastChannelTest, RepliesRightAfterTheirRequestsAllArrive) {
    PONTIL_NEED_NODE_PEERS();
    start();
    EXPECT_EQ(channel_->newRequestId(), 1);
    EXPECT_EQ(channel_->newRequestId(), 2);
    // The receiver answers at once; each waiter must already be in place.
    for (int i = 0; i < 40; ++i) {
        auto reply = status().get();
        ASSERT_TRUE(reply) << "request " << i << ": " << errorText(reply);
        EXPECT_EQ(GoogleCast::type(*reply), "RECEIVER_STATUS");
    }
}

struct FrameCase {
    const char* mode;
    bool delivered;  // else the channel closes and every request fails
};

class CastChannelFrameTest : public CastChannelTest,
                             public ::testing::WithParamInterface<FrameCase> {};

TEST_P(CastChannelFrameTest, ReadsUpToOneMebibyte) {
    PONTIL_NEED_NODE_PEERS();
    start({GetParam().mode});
    // Never answered: it can only end by the channel closing.
    auto unanswered = Pending(*channel_, GoogleCast::receiverNamespace,
                              JSONObject{{"type", JSONValue("WAIT")}}, 60s, byType("NEVER"));
    auto reply = status().get();
    if (GetParam().delivered) {
        ASSERT_TRUE(reply) << errorText(reply);
        EXPECT_EQ(GoogleCast::volume(*reply), 50);
        EXPECT_TRUE(channel_->isOpen());
        EXPECT_FALSE(unanswered.done());
    } else {
        EXPECT_EQ(errorText(reply), "the TV closed the connection");
        EXPECT_EQ(errorText(unanswered.get()), "the TV closed the connection");
        EXPECT_FALSE(channel_->isOpen());
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, CastChannelFrameTest,
                         ::testing::Values(FrameCase{"frame-1mib", true},
                                           FrameCase{"frame-1mib+1", false},
                                           // An empty frame is passed over.
                                           FrameCase{"empty-frame", true}));

TEST_F(CastChannelTest, CloseOnTheConnectionNamespaceEndsTheChannel) {
    PONTIL_NEED_NODE_PEERS();
    start({"close-connection"});
    auto other = Pending(*channel_, GoogleCast::receiverNamespace,
                         JSONObject{{"type", JSONValue("WAIT")}}, 60s, byType("NEVER"));
    EXPECT_EQ(errorText(status().get()), "the TV closed the connection");
    EXPECT_EQ(errorText(other.get()), "the TV closed the connection");
    EXPECT_FALSE(channel_->isOpen());
    // Refused at once, before anything is sent.
    auto late = status(60s);
    ASSERT_TRUE(late.done());
    EXPECT_EQ(errorText(late.get()), "not connected to the TV");
    EXPECT_TRUE(receiver_->waitFor([](const CastReceiver::Events& events) {
        return CastReceiver::count(events, "disconnected") == 1;
    }));
}

TEST_F(CastChannelTest, CloseOnTheMediaNamespaceIsOnlyAReply) {
    PONTIL_NEED_NODE_PEERS();
    start({"close-media"});
    auto closeWaiter =
        Pending(*channel_, GoogleCast::receiverNamespace,
                GoogleCast::receiverStatus(channel_->newRequestId()), 5s, byType("CLOSE"));
    auto close = closeWaiter.get();
    ASSERT_TRUE(close) << errorText(close);
    EXPECT_EQ(GoogleCast::type(*close), "CLOSE");
    EXPECT_TRUE(channel_->isOpen());
    auto next = status().get();
    ASSERT_TRUE(next) << errorText(next);
    EXPECT_EQ(GoogleCast::type(*next), "RECEIVER_STATUS");
}

TEST_F(CastChannelTest, OneReplyServesTheEarliestOfTwoMatchingWaiters) {
    PONTIL_NEED_NODE_PEERS();
    start();
    auto first = Pending(*channel_, GoogleCast::receiverNamespace,
                         JSONObject{{"type", JSONValue("WAIT")}}, 60s, byType("RECEIVER_STATUS"));
    auto second = Pending(*channel_, GoogleCast::receiverNamespace,
                          JSONObject{{"type", JSONValue("WAIT")}}, 60s, byType("RECEIVER_STATUS"));
    auto third = status();  // its reply is the one both would take
    ASSERT_TRUE(first.get());
    // The reply went to the first; the third's own waiter had to give way.
    EXPECT_FALSE(second.done());
    EXPECT_FALSE(third.done());
    channel_->close();
    EXPECT_EQ(errorText(second.get()), "the TV closed the connection");
    EXPECT_EQ(errorText(third.get()), "the TV closed the connection");
    channel_->close();
    EXPECT_EQ(first.calls(), 1);
    EXPECT_EQ(second.calls(), 1);
    EXPECT_EQ(third.calls(), 1);
    EXPECT_FALSE(channel_->isOpen());
}

struct TimeoutCase {
    const char* name;
    JSONObject payload;
    std::string error;
};
// Names the case in the test's listing (the default printer dumps its bytes).
void PrintTo(const TimeoutCase& c, std::ostream* os) {
    *os << c.name;
}

class CastChannelTimeoutTest : public CastChannelTest,
                               public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(CastChannelTimeoutTest, AnUnansweredRequestNamesItsType) {
    PONTIL_NEED_NODE_PEERS();
    start({"silence"});
    auto pending =
        Pending(*channel_, GoogleCast::receiverNamespace, GetParam().payload, 200ms, byId(5));
    EXPECT_EQ(errorText(pending.get()), GetParam().error);
    EXPECT_EQ(pending.calls(), 1);
    // A time-out ends the request only.
    EXPECT_TRUE(channel_->isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Timeouts, CastChannelTimeoutTest,
    ::testing::Values(
        TimeoutCase{"get-status", GoogleCast::receiverStatus(5), "the TV didn't answer GET_STATUS"},
        TimeoutCase{"no-type", JSONObject{{"requestId", JSONValue(5)}},
                    "the TV didn't answer a request"},
        TimeoutCase{"numeric-type", JSONObject{{"type", JSONValue(7)}, {"requestId", JSONValue(5)}},
                    "the TV didn't answer a request"}));

TEST_F(CastChannelTest, AChannelNobodyHoldsEndsItsConnection) {
    PONTIL_NEED_NODE_PEERS();
    start({}, {.connect = 5s, .heartbeat = 50ms});
    ASSERT_TRUE(receiver_->waitFor([](const CastReceiver::Events& events) {
        return CastReceiver::count(events, "connected") == 1;
    }));
    channel_.reset();
    EXPECT_TRUE(receiver_->waitFor([](const CastReceiver::Events& events) {
        return CastReceiver::count(events, "disconnected") == 1;
    }));
}

// A loopback listener that accepts and never says a word.
class MuteListener {
  public:
    MuteListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~MuteListener() { ::close(fd_); }
    uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A port nothing listens on: bound once, then let go.
uint16_t closedPort() {
    MuteListener listener;
    return listener.port();
}

TEST(CastChannelConnectTest, FailuresBeforeTheChannelIsUp) {
    MuteListener mute;
    ASSERT_NE(mute.port(), 0);
    struct Case {
        const char* what;
        CastEndpoint endpoint;
        std::string error;
    };
    const Case cases[] = {
        {"TCP accepted, TLS never starts", {"127.0.0.1", mute.port()}, "the TV didn't answer"},
        {"no port", {"127.0.0.1", 0}, "bad Cast port"},
        {"nothing listening", {"127.0.0.1", closedPort()}, "Connection refused"},
    };
    for (const auto& c : cases) {
        auto connected = connectTo(c.endpoint, {.connect = 300ms, .heartbeat = 5s});
        ASSERT_FALSE(connected) << c.what;
        EXPECT_EQ(connected.error().description(), c.error) << c.what;
    }
}

}  // namespace
}  // namespace pontil

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/link/PairingStateMachine.h"

namespace pontil {
namespace pairing_state_machine_tests {
namespace {

using namespace std::chrono_literals;
using Kind = PairAction::Kind;

// The wall-clock second `s` seconds after 1970.
SysSeconds at(int64_t s) {
    return SysSeconds(std::chrono::seconds(s));
}

// A time as a pair packet carries it.
JSONValue wire(SysSeconds t) {
    return JSONValue(t.time_since_epoch().count());
}

// The time the machine is told, advanced by the tests.
struct FakeClock {
    SysSeconds now = at(5000);
    SysSeconds operator()() const { return now; }
};

NetworkPacket pair(std::optional<bool> value, std::optional<JSONValue> timestamp = std::nullopt) {
    JSONObject body;
    if (value) body["pair"] = JSONValue(*value);
    if (timestamp) body["timestamp"] = *timestamp;
    return NetworkPacket(PacketType::pair, std::move(body));
}

// The body a `send` action carries, or nothing for other actions.
std::optional<JSONObject> sentBody(const PairAction& action) {
    if (action.kind != Kind::send) return std::nullopt;
    EXPECT_TRUE(action.packet);
    EXPECT_EQ(action.packet->type, "kdeconnect.pair");
    EXPECT_FALSE(action.packet->payloadSize);
    return action.packet->body;
}

const JSONObject kTrue{{"pair", JSONValue(true)}};
const JSONObject kFalse{{"pair", JSONValue(false)}};

const char* name(PairState s) {
    switch (s) {
        case PairState::notPaired:
            return "notPaired";
        case PairState::requested:
            return "requested";
        case PairState::requestedByPeer:
            return "requestedByPeer";
        case PairState::paired:
            return "paired";
    }
    return "?";
}

// Every row of the transition table, and every combination not in it, from
// each starting state.
TEST(PairingStateMachine, TransitionTable) {
    FakeClock clock;
    using Op = std::function<PairAction(PairingStateMachine&)>;
    struct Row {
        const char* op;
        PairState from;
        Op call;
        PairState to;
        Kind kind;
        std::optional<JSONObject> body;
    };
    auto requestPair = [&](PairingStateMachine& m) { return m.requestPair(clock()); };
    auto accept = [](PairingStateMachine& m) { return m.accept(); };
    auto reject = [](PairingStateMachine& m) { return m.reject(); };
    auto unpair = [](PairingStateMachine& m) { return m.unpair(); };
    auto tickLate = [&](PairingStateMachine& m) { return m.tick(clock() + 1'000'000s); };
    auto peerTrue = [&](PairingStateMachine& m) {
        return m.handle(pair(true, wire(clock() - 10s)), clock());
    };
    // An answer: {"pair": true} without a timestamp.
    auto peerAnswer = [&](PairingStateMachine& m) { return m.handle(pair(true), clock()); };
    auto peerFalse = [&](PairingStateMachine& m) { return m.handle(pair(false), clock()); };
    using S = PairState;
    const JSONObject request{{"pair", JSONValue(true)}, {"timestamp", wire(clock.now)}};
    const Row rows[] = {
        {"requestPair", S::notPaired, requestPair, S::requested, Kind::send, request},
        {"requestPair", S::requested, requestPair, S::requested, Kind::none, {}},
        {"requestPair", S::requestedByPeer, requestPair, S::paired, Kind::send, kTrue},
        {"requestPair", S::paired, requestPair, S::paired, Kind::none, {}},
        {"accept", S::notPaired, accept, S::notPaired, Kind::none, {}},
        {"accept", S::requested, accept, S::requested, Kind::none, {}},
        {"accept", S::requestedByPeer, accept, S::paired, Kind::send, kTrue},
        {"accept", S::paired, accept, S::paired, Kind::none, {}},
        {"reject", S::notPaired, reject, S::notPaired, Kind::none, {}},
        {"reject", S::requested, reject, S::requested, Kind::none, {}},
        {"reject", S::requestedByPeer, reject, S::notPaired, Kind::send, kFalse},
        {"reject", S::paired, reject, S::paired, Kind::none, {}},
        {"unpair", S::notPaired, unpair, S::notPaired, Kind::none, {}},
        {"unpair", S::requested, unpair, S::notPaired, Kind::send, kFalse},
        {"unpair", S::requestedByPeer, unpair, S::notPaired, Kind::send, kFalse},
        {"unpair", S::paired, unpair, S::notPaired, Kind::send, kFalse},
        {"tick", S::notPaired, tickLate, S::notPaired, Kind::none, {}},
        {"tick", S::requested, tickLate, S::notPaired, Kind::unpaired, {}},
        {"tick", S::requestedByPeer, tickLate, S::requestedByPeer, Kind::none, {}},
        {"tick", S::paired, tickLate, S::paired, Kind::none, {}},
        {"peer true", S::notPaired, peerTrue, S::requestedByPeer, Kind::askUser, {}},
        {"peer true", S::requested, peerTrue, S::paired, Kind::paired, {}},
        {"peer true", S::requestedByPeer, peerTrue, S::requestedByPeer, Kind::none, {}},
        {"peer true", S::paired, peerTrue, S::paired, Kind::send, kTrue},
        {"peer answer", S::notPaired, peerAnswer, S::notPaired, Kind::send, kFalse},
        {"peer answer", S::requested, peerAnswer, S::paired, Kind::paired, {}},
        {"peer answer", S::requestedByPeer, peerAnswer, S::requestedByPeer, Kind::none, {}},
        {"peer answer", S::paired, peerAnswer, S::paired, Kind::none, {}},  // never answered
        {"peer false", S::notPaired, peerFalse, S::notPaired, Kind::none, {}},
        {"peer false", S::requested, peerFalse, S::notPaired, Kind::unpaired, {}},
        {"peer false", S::requestedByPeer, peerFalse, S::notPaired, Kind::unpaired, {}},
        {"peer false", S::paired, peerFalse, S::notPaired, Kind::unpaired, {}},
    };
    for (const auto& row : rows) {
        PairingStateMachine m(row.from, 30s, 1800s, true);
        auto action = row.call(m);
        SCOPED_TRACE(std::string(row.op) + " in " + name(row.from));
        EXPECT_EQ(m.state(), row.to);
        EXPECT_EQ(action.kind, row.kind);
        EXPECT_EQ(sentBody(action), row.body);
        if (row.kind != Kind::send) {
            EXPECT_FALSE(action.packet);
        }
    }
}

TEST(PairingStateMachine, OwnRequestTimesOutStrictlyAfterTheLimit) {
    FakeClock clock{at(1000)};
    PairingStateMachine m(PairState::notPaired, 30s, 1800s, true);
    auto action = m.requestPair(clock());
    EXPECT_EQ(sentBody(action),
              (JSONObject{{"pair", JSONValue(true)}, {"timestamp", JSONValue(1000)}}));
    EXPECT_EQ(m.state(), PairState::requested);
    EXPECT_EQ(m.requestTimestamp(), at(1000));
    EXPECT_EQ(m.requestPair(clock()), PairAction::none());
    clock.now = at(1030);
    EXPECT_EQ(m.tick(clock()), PairAction::none());
    EXPECT_EQ(m.state(), PairState::requested);
    // Past it the request just ends: nothing goes to the peer.
    clock.now = at(1031);
    EXPECT_EQ(m.tick(clock()), PairAction::unpaired());
    EXPECT_EQ(m.state(), PairState::notPaired);
    EXPECT_EQ(m.tick(at(1032)), PairAction::none());
    // The peer's late answer pairs nothing and is refused.
    EXPECT_EQ(sentBody(m.handle(pair(true), at(1040))), kFalse);
    EXPECT_EQ(m.state(), PairState::notPaired);
}

TEST(PairingStateMachine, OwnRequestAnswered) {
    for (bool answer : {true, false}) {
        PairingStateMachine m(PairState::notPaired, 30s, 1800s, true);
        m.requestPair(at(100));
        auto action = m.handle(pair(answer), at(105));
        EXPECT_EQ(action, answer ? PairAction::paired() : PairAction::unpaired());
        EXPECT_EQ(m.state(), answer ? PairState::paired : PairState::notPaired);
    }
}

TEST(PairingStateMachine, PeerRequestTimestamps) {
    FakeClock clock{at(5000)};
    struct Case {
        std::optional<JSONValue> timestamp;
        Kind kind;
    } cases[] = {
        {JSONValue(4000), Kind::askUser},
        {JSONValue(3200), Kind::askUser},    // exactly 1,800 away
        {JSONValue(3200.0), Kind::askUser},  // an integral double
        {JSONValue(6800), Kind::askUser},    // 1,800 in the future
        {JSONValue(3199), Kind::send},
        {JSONValue(6801), Kind::send},
        {std::nullopt, Kind::send},
        {JSONValue("4000"), Kind::send},
        {JSONValue(4000.5), Kind::send},
        {JSONValue(INT64_MIN), Kind::send},  // far end of the range: refused, no overflow
        {JSONValue(INT64_MAX), Kind::send},
    };
    for (const auto& c : cases) {
        PairingStateMachine m(PairState::notPaired, 30s, 1800s, true);
        auto action = m.handle(pair(true, c.timestamp), clock());
        SCOPED_TRACE(c.timestamp ? *c.timestamp->encoded() : "none");
        EXPECT_EQ(action.kind, c.kind);
        if (c.kind == Kind::askUser) {
            EXPECT_EQ(m.state(), PairState::requestedByPeer);
            EXPECT_EQ(m.requestTimestamp(), at(*c.timestamp->intValue()));
        } else {
            EXPECT_EQ(sentBody(action), kFalse);
            EXPECT_EQ(m.state(), PairState::notPaired);
            EXPECT_EQ(m.requestTimestamp(), at(0));
        }
    }
    // The skew is measured from the machine's own clock at both extremes.
    PairingStateMachine far(PairState::notPaired, 30s, 1800s, true);
    EXPECT_EQ(far.handle(pair(true, JSONValue(INT64_MIN)), at(INT64_MAX)).kind, Kind::send);
}

TEST(PairingStateMachine, PeerRequestWaitsForTheUserWithoutTimeOut) {
    PairingStateMachine m(PairState::notPaired, 30s, 1800s, true);
    EXPECT_EQ(m.handle(pair(true, JSONValue(5000)), at(5000)), PairAction::askUser());
    EXPECT_EQ(m.tick(at(INT64_MAX)), PairAction::none());
    EXPECT_EQ(m.handle(pair(true, JSONValue(5001)), at(5001)), PairAction::none());
    EXPECT_EQ(m.requestTimestamp(), at(5000));
    EXPECT_EQ(m.state(), PairState::requestedByPeer);
}

TEST(PairingStateMachine, NotAllowedNeverLeavesNotPaired) {
    PairingStateMachine m(PairState::paired, 30s, 1800s, false);
    EXPECT_EQ(m.state(), PairState::notPaired);
    EXPECT_EQ(m.requestPair(at(5000)), PairAction::none());
    auto action = m.handle(pair(true, JSONValue(5000)), at(5000));
    EXPECT_EQ(sentBody(action), kFalse);
    EXPECT_EQ(m.state(), PairState::notPaired);
}

TEST(PairingStateMachine, IgnoresPacketsThatAreNotPairPackets) {
    const NetworkPacket ignored[] = {
        NetworkPacket(PacketType::ping, kTrue),
        pair(std::nullopt),                                              // empty body
        NetworkPacket(PacketType::pair, {{"timestamp", JSONValue(1)}}),  // no "pair"
        NetworkPacket(PacketType::pair, {{"pair", JSONValue("true")}}),
        NetworkPacket(PacketType::pair, {{"pair", JSONValue(1)}}),
        NetworkPacket(PacketType::pair, {{"pair", JSONValue(0)}}),
    };
    for (auto start : {PairState::notPaired, PairState::requested, PairState::requestedByPeer,
                       PairState::paired}) {
        for (const auto& packet : ignored) {
            PairingStateMachine m(start, 30s, 1800s, true);
            EXPECT_EQ(m.handle(packet, at(5000)), PairAction::none()) << name(start);
            EXPECT_EQ(m.state(), start);
        }
    }
}

}  // namespace
}  // namespace pairing_state_machine_tests
}  // namespace pontil

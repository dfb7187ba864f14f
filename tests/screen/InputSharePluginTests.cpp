// The input sharing plugin over real devices on recording channels, a
// recording desktop and the manual main queue: who may drive this computer
// and what "begin" answers, the layout learnt from "enter", "leave" bringing
// the pointer home, the ways a session ends, and input from devices that
// are not computers.
#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "Pontil/platform/fake/CapturingLogSink.h"
#include "Pontil/platform/fake/FakeSystemInput.h"
#include "Pontil/screen/InputSharePlugin.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "PontilKit/base/PacketType.h"
#include "PontilKit/link/Device.h"
#include "PontilKit/link/DeviceLink.h"
#include "PontilKit/link/InMemoryTrustStore.h"
#include "tests/kit/DeviceTestSupport.h"

namespace pontil {

// Failures show the packet.
inline void PrintTo(const RemoteInput& input, std::ostream* out) {
    *out << input.toPacket().serialize();
}

namespace {

using Calls = std::vector<std::string>;
using Event = SystemInput::Event;
using Layout = InputSharePlugin::Layout;

// A linked device whose link writes into a recording channel.
struct Peer {
    std::shared_ptr<test::FakeChannel> channel = std::make_shared<test::FakeChannel>();
    std::shared_ptr<Device> device;

    // The remote input the device was sent.
    std::vector<RemoteInput> inputs() const {
        std::vector<RemoteInput> out;
        for (const auto& packet : channel->written())
            if (packet.type == PacketType::input)
                if (auto input = RemoteInput::fromPacket(packet)) out.push_back(*input);
        return out;
    }
};

// One plugin on a 1920 x 1080 desktop; its settings are seeded before
// `make()`.
class InputShareBench {
  public:
    InputShareBench() { log = std::make_shared<CapturingLogSink>(); }
    ~InputShareBench() { queue->runPending(); }

    InputSharePlugin& make() {
        plugin = std::make_shared<InputSharePlugin>(
            registry, queue, defaults, system, [this] { return now; }, log);
        plugin->onChange = [this] { ++changes; };
        return *plugin;
    }
    void allow(bool on = true) { defaults->set("allowsRemoteInput", JSONValue(on)); }
    void save(const JSONObject& layout) { defaults->set("inputEdges", JSONValue(layout)); }

    Peer& add(const std::string& id, DeviceType type = DeviceType::desktop, bool paired = true) {
        DeviceIdentity identity;
        identity.deviceId = id;
        identity.deviceName = id;
        identity.deviceType = type;
        identity.protocolVersion = 8;
        identity.incomingCapabilities = Capabilities::mvp();
        identity.outgoingCapabilities = Capabilities::mvp();
        auto theirs = test::certificateB();
        auto trust = std::make_shared<InMemoryTrustStore>();
        if (paired) trust->trust(id, theirs->certificateDER());
        Peer& peer = peers[id];
        auto link = std::make_shared<DeviceLink>(
            identity, theirs->certificateDER(), theirs->publicKeyDER(), "192.0.2.9", false,
            std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)),
            peer.channel);
        peer.device = Device::create(link, test::certificateA(), trust, nullptr, true);
        peer.device->start();
        registry->insert(peer.device);
        return peer;
    }
    // What the router does with a packet from `id`, then the main thread's turn.
    void receive(const std::string& id, const RemoteInput& input) {
        plugin->onPacket(input.toPacket(), peers.at(id).device);
        queue->runPending();
    }
    // "B" beyond the right edge takes this computer's keyboard and mouse.
    void crossRight() {
        system->play(Event{Event::Kind::motion, {1919, 540}, 5, 0, 0});
        ASSERT_EQ(plugin->capture->remoteId(), "B");
        system->calls.clear();
    }
    std::optional<JSONValue> stored() const { return defaults->value("inputEdges"); }
    size_t prompts() const {
        auto errors = log->messages(LogLevel::error);
        return size_t(std::count_if(errors.begin(), errors.end(), [](const std::string& m) {
            return m.find("needs an X11 session") != std::string::npos;
        }));
    }
    Calls take() { return std::exchange(system->calls, {}); }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    std::shared_ptr<FakeSystemInput> system = std::make_shared<FakeSystemInput>();
    std::shared_ptr<CapturingLogSink> log;
    std::shared_ptr<DeviceRegistry> registry = std::make_shared<DeviceRegistry>();
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    std::map<std::string, Peer> peers;
    std::shared_ptr<InputSharePlugin> plugin;
    int changes = 0;
};

TEST(InputSharePluginSettings, ControlIsAllowedOnlyByAStoredTrue) {
    struct Case {
        const char* what;
        std::optional<JSONValue> stored;
        bool allowed;
    } cases[] = {
        {"never written", std::nullopt, false}, {"true", JSONValue(true), true},
        {"false", JSONValue(false), false},     {"a string", JSONValue("true"), false},
        {"a number", JSONValue(1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InputShareBench t;
        if (c.stored) t.defaults->set("allowsRemoteInput", *c.stored);
        EXPECT_EQ(t.make().allowsControl(), c.allowed);
    }
    InputShareBench t;
    auto& plugin = t.make();
    plugin.setAllowsControl(true);
    EXPECT_EQ(t.defaults->boolean("allowsRemoteInput"), true);
    EXPECT_TRUE(plugin.allowsControl());
    EXPECT_EQ(t.changes, 1);
}

TEST(InputSharePluginSettings, UnknownEdgeNamesAreLeftOutAndTheRestStillCross) {
    InputShareBench t;
    t.add("A");
    t.add("B");
    t.add("C");
    t.save({{"A", JSONValue("middle")}, {"B", JSONValue("right")}, {"C", JSONValue(3)}});
    auto& plugin = t.make();
    EXPECT_EQ(plugin.edges(), (Layout{{"B", ScreenEdge::right}}));
    // A saved layout watches from the start.
    EXPECT_TRUE(t.system->watching);
    t.crossRight();
    EXPECT_EQ(t.peers["B"].inputs().front(),
              RemoteInput::enter(ScreenEdge::left, 540.0 / 1079, "macos"));

    for (auto stored : {JSONValue("right"), JSONValue(JSONArray{JSONValue("B")})}) {
        InputShareBench other;
        other.defaults->set("inputEdges", stored);
        EXPECT_TRUE(other.make().edges().empty());
        EXPECT_FALSE(other.system->watching);
    }
}

TEST(InputSharePluginSettings, OnlyConnectedPairedDevicesAreCrossedTo) {
    InputShareBench t;
    t.add("B", DeviceType::desktop, false);
    t.save({{"B", JSONValue("right")}, {"Gone", JSONValue("right")}});
    t.make();
    t.system->play(Event{Event::Kind::motion, {1919, 540}, 5, 0, 0});
    EXPECT_EQ(t.plugin->capture->remoteId(), std::nullopt);
    EXPECT_TRUE(t.peers["B"].inputs().empty());
}

TEST(InputSharePluginBegin, TheAnswerAndTheSessionFollowPermissionAndAccess) {
    struct Case {
        const char* what;
        bool allowed, access;
        bool ready, session;
        size_t prompts;
    } cases[] = {
        {"not allowed", false, true, false, false, 0},
        {"not allowed, no access", false, false, false, false, 0},
        {"allowed", true, true, true, true, 0},
        {"allowed, no access", true, false, false, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InputShareBench t;
        t.add("A");
        t.allow(c.allowed);
        t.system->allowed = c.access;
        t.make();
        t.plugin->onPacket(RemoteInput::begin("windows", true).toPacket(), t.peers["A"].device);
        // Nothing happens on the link's thread.
        EXPECT_EQ(t.plugin->injector->controllerId(), std::nullopt);
        EXPECT_TRUE(t.peers["A"].inputs().empty());
        t.queue->runPending();

        auto replies = t.peers["A"].channel->written();
        auto reply = std::find_if(replies.begin(), replies.end(),
                                  [](const auto& p) { return p.type == PacketType::input; });
        ASSERT_NE(reply, replies.end());
        EXPECT_EQ(reply->body, (JSONObject{{"action", JSONValue("begin")},
                                           {"platform", JSONValue("macos")},
                                           {"ready", JSONValue(c.ready)}}));
        EXPECT_EQ(t.plugin->injector->controllerId().has_value(), c.session);
        EXPECT_EQ(t.prompts(), c.prompts);
        // "begin" never touches the layout.
        EXPECT_EQ(t.stored(), std::nullopt);
    }
}

TEST(InputSharePluginEnter, AFreeEdgeIsLearntAndATakenOneIsNot) {
    struct Case {
        const char* what;
        JSONObject before;
        JSONObject after;
    } cases[] = {
        {"free edge", {}, {{"A", JSONValue("left")}}},
        {"taken by another", {{"C", JSONValue("left")}}, {{"C", JSONValue("left")}}},
        {"already placed", {{"A", JSONValue("top")}}, {{"A", JSONValue("top")}}},
        {"another at another edge",
         {{"C", JSONValue("bottom")}},
         {{"A", JSONValue("left")}, {"C", JSONValue("bottom")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InputShareBench t;
        t.add("A");
        t.allow();
        if (!c.before.empty()) t.save(c.before);
        t.make();
        t.receive("A", RemoteInput::enter(ScreenEdge::left, 0.5, "macos"));
        EXPECT_EQ(t.stored(), JSONValue(c.after));
        // The session starts either way, the pointer 6 points inside.
        EXPECT_EQ(t.plugin->injector->controllerId(), "A");
        EXPECT_EQ(t.system->at, (SystemInput::Point{6, 539.5}));
    }
}

// Not allowed, an "enter" is answered with "leave" by the same edge at the
// same place, so the controller gets its keyboard and mouse back; nothing
// else is answered, saved or played.
TEST(InputSharePluginEnter, NotAllowedSendsTheControllerBackAndSavesNothing) {
    struct Case {
        ScreenEdge edge;
        double position;
    } cases[] = {
        {ScreenEdge::left, 0.5},
        {ScreenEdge::right, 0.25},
        {ScreenEdge::top, 0},
        {ScreenEdge::bottom, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.edge.rawValue()) + " " + std::to_string(c.position));
        InputShareBench t;
        t.add("A");
        t.make();
        t.receive("A", RemoteInput::enter(c.edge, c.position, "macos"));
        t.receive("A", RemoteInput::move(10, 0));
        t.receive("A", RemoteInput::key("KeyA", true));
        t.receive("A", RemoteInput::release());
        EXPECT_EQ(t.peers["A"].inputs(),
                  (std::vector<RemoteInput>{RemoteInput::leave(c.edge, c.position)}));
        EXPECT_EQ(t.stored(), std::nullopt);
        EXPECT_EQ(t.plugin->injector->controllerId(), std::nullopt);
        EXPECT_TRUE(t.take().empty());
    }
}

// Both ends in one process: A crosses to B, which does not let others drive
// it, and B's answer ends A's crossing with A's pointer on its own edge
// where it went out.
TEST(InputSharePluginEnter, ARefusedCrossingGivesTheControllerItsPointerBack) {
    InputShareBench a;
    a.add("B");
    a.save({{"B", JSONValue("right")}});
    a.make();
    a.crossRight();
    InputShareBench b;
    b.add("A");
    b.make();

    auto entered = a.peers["B"].inputs();
    ASSERT_EQ(entered.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<RemoteInput::Enter>(entered[0].event));
    b.receive("A", entered[0]);
    auto answer = b.peers["A"].inputs();
    ASSERT_EQ(answer.size(), 1u);
    a.receive("B", answer[0]);

    EXPECT_EQ(a.plugin->capture->remoteId(), std::nullopt);
    EXPECT_FALSE(a.system->grabbed);
    auto calls = a.take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "warp 1913,540"), calls.end())
        << testing::PrintToString(calls);
    EXPECT_EQ(b.plugin->injector->controllerId(), std::nullopt);
    EXPECT_TRUE(b.take().empty());
}

TEST(InputSharePluginEnter, WithoutAccessTheSessionStartsAndAccessIsAskedFor) {
    InputShareBench t;
    t.add("A");
    t.allow();
    t.system->allowed = false;
    t.make();
    t.receive("A", RemoteInput::enter(ScreenEdge::right, 0.25, "macos"));
    EXPECT_EQ(t.plugin->injector->controllerId(), "A");
    // One for saving the edge without being able to watch, one for entering.
    EXPECT_EQ(t.prompts(), 2u);
}

TEST(InputSharePluginLeave, OnlyTheTargetsLeaveBringsThePointerHome) {
    InputShareBench t;
    t.add("A");
    t.add("B");
    // Leaving concerns this computer as the controller: no permission needed.
    t.save({{"B", JSONValue("right")}});
    t.make();
    t.crossRight();

    t.receive("A", RemoteInput::leave(ScreenEdge::left, 0.25));
    EXPECT_EQ(t.plugin->capture->remoteId(), "B");
    EXPECT_TRUE(t.take().empty());

    t.receive("B", RemoteInput::leave(ScreenEdge::left, 0.25));
    EXPECT_EQ(t.plugin->capture->remoteId(), std::nullopt);
    auto calls = t.take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ungrab"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "warp 1913,269.75"), calls.end());
    EXPECT_EQ(t.peers["B"].inputs().back(), RemoteInput::release());
}

TEST(InputSharePluginSessions, RemovingTheLastEdgeWhileControllingGivesControlBack) {
    InputShareBench t;
    t.add("B");
    t.save({{"B", JSONValue("right")}});
    t.make();
    t.crossRight();
    t.changes = 0;
    t.plugin->setEdge(std::nullopt, "B");
    EXPECT_EQ(t.plugin->capture->remoteId(), std::nullopt);
    EXPECT_FALSE(t.system->watching);
    EXPECT_FALSE(t.system->grabbed);
    EXPECT_EQ(t.stored(), JSONValue(JSONObject{}));
    EXPECT_EQ(t.peers["B"].inputs().back(), RemoteInput::release());
    EXPECT_GE(t.changes, 1);
}

TEST(InputSharePluginSessions, AnotherEdgeLeftKeepsWatchingAndAccessIsAskedWhenItCannot) {
    InputShareBench t;
    t.make();
    t.plugin->setEdge(ScreenEdge::top, "B");
    t.plugin->setEdge(ScreenEdge::left, "C");
    t.plugin->setEdge(std::nullopt, "B");
    EXPECT_EQ(t.stored(), JSONValue(JSONObject{{"C", JSONValue("left")}}));
    EXPECT_TRUE(t.system->watching);
    EXPECT_EQ(t.prompts(), 0u);
    EXPECT_EQ(t.changes, 3);

    InputShareBench closed;
    closed.system->allowed = false;
    closed.make();
    closed.plugin->setEdge(ScreenEdge::top, "B");
    EXPECT_EQ(closed.prompts(), 1u);
    // Retrying asks again while it still cannot; with nothing saved it
    // only redraws.
    closed.plugin->retryAccess();
    EXPECT_EQ(closed.prompts(), 2u);
    closed.system->allowed = true;
    closed.plugin->retryAccess();
    EXPECT_TRUE(closed.system->watching);
    EXPECT_EQ(closed.prompts(), 2u);
    closed.plugin->setEdge(std::nullopt, "B");
    closed.changes = 0;
    closed.system->allowed = false;
    closed.plugin->retryAccess();
    EXPECT_EQ(closed.prompts(), 2u);
    EXPECT_EQ(closed.changes, 1);
}

TEST(InputSharePluginSessions, TurningControlOffLetsGoOfEverythingWithoutAWord) {
    InputShareBench t;
    t.add("A");
    t.allow();
    t.make();
    t.receive("A", RemoteInput::enter(ScreenEdge::left, 0.5, "macos"));
    t.receive("A", RemoteInput::key("ShiftLeft", true));
    t.receive("A", RemoteInput::button(RemoteInput::MouseButton::left, true));
    t.take();
    t.changes = 0;
    t.plugin->setAllowsControl(false);
    EXPECT_EQ(t.take(), (Calls{"up 1 c1 f1", "key 50 up f0"}));
    EXPECT_EQ(t.plugin->injector->controllerId(), std::nullopt);
    EXPECT_TRUE(t.peers["A"].inputs().empty());
    EXPECT_GE(t.changes, 1);
    // And what follows is dropped.
    t.receive("A", RemoteInput::key("KeyA", true));
    EXPECT_TRUE(t.take().empty());
}

TEST(InputSharePluginSenders, OnlyComputersMayDriveThisOne) {
    for (DeviceType type : {DeviceType::phone, DeviceType::tablet, DeviceType::tv}) {
        SCOPED_TRACE(std::string(type.rawValue()));
        InputShareBench t;
        t.add("P", type);
        t.allow();
        t.make();
        t.plugin->onPacket(RemoteInput::begin("android", true).toPacket(), t.peers["P"].device);
        t.plugin->onPacket(RemoteInput::key("KeyA", true).toPacket(), t.peers["P"].device);
        t.plugin->onPacket(RemoteInput::enter(ScreenEdge::left, 0.5, "android").toPacket(),
                           t.peers["P"].device);
        EXPECT_EQ(t.queue->size(), 0u);
        t.queue->runPending();
        EXPECT_TRUE(t.peers["P"].inputs().empty());
        EXPECT_EQ(t.plugin->injector->controllerId(), std::nullopt);
        EXPECT_EQ(t.stored(), std::nullopt);
        EXPECT_TRUE(t.take().empty());
    }
}

TEST(InputSharePluginSenders, AComputerDrivesThisOneAfterBeginAndAPacketThatDoesNotParseIsDropped) {
    InputShareBench t;
    t.add("W", DeviceType::laptop);
    t.allow();
    t.make();
    t.plugin->onPacket(NetworkPacket(PacketType::input, JSONObject{{"action", JSONValue("jump")}}),
                       t.peers["W"].device);
    EXPECT_EQ(t.queue->size(), 0u);
    t.receive("W", RemoteInput::begin("windows", true));
    EXPECT_EQ(t.plugin->injector->controllerId(), "W");
    t.take();
    t.receive("W", RemoteInput::key("ControlLeft", true));
    t.receive("W", RemoteInput::text("hi"));
    // A controller on Windows gets Control and Meta exchanged.
    EXPECT_EQ(t.take(), (Calls{"key 133 down f64", "type 68", "type 69"}));
    t.receive("W", RemoteInput::release());
    EXPECT_EQ(t.plugin->injector->controllerId(), std::nullopt);
}

}  // namespace
}  // namespace pontil

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <latch>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "PontilKit/link/Device.h"
#include "PontilKit/link/InMemoryTrustStore.h"
#include "PontilKit/link/PluginRouter.h"
#include "PontilKit/link/VerificationKey.h"
#include "PontilKit/messages/PontDrop.h"
#include "PontilKit/messages/Share.h"
#include "tests/kit/DeviceTestSupport.h"

namespace device_tests {

using namespace pontil;
using namespace pontil::test;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// A short pause of varying length, so that steps racing on two threads get
// their effects carried out in either order.
void jitter() {
    thread_local std::minstd_rand random(std::random_device{}());
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
}

// What the owner of a device hears.
class Events : public DeviceDelegate {
  public:
    void devicePairRequested(const std::shared_ptr<Device>& device,
                             const std::string& code) override {
        if (slow) jitter();
        {
            std::lock_guard guard(lock);
            codes.push_back(code);
        }
        if (onPairRequested) onPairRequested(device);
    }
    void devicePairStateChanged(const std::shared_ptr<Device>&, PairState state) override {
        if (slow) jitter();
        std::lock_guard guard(lock);
        states.push_back(state);
    }
    void deviceReceived(const std::shared_ptr<Device>& device,
                        const NetworkPacket& packet) override {
        {
            std::lock_guard guard(lock);
            received.push_back(packet.type);
        }
        if (onReceived) onReceived(device, packet);
    }
    void deviceDisconnected(const std::shared_ptr<Device>&) override {
        std::lock_guard guard(lock);
        ++disconnected;
    }

    std::mutex lock;
    std::vector<std::string> codes;
    std::vector<PairState> states;
    std::vector<std::string> received;
    int disconnected = 0;
    std::function<void(const std::shared_ptr<Device>&, const NetworkPacket&)> onReceived;
    std::function<void(const std::shared_ptr<Device>&)> onPairRequested;
    bool slow = false;
};

// Counts every call, so a test can tell that the store was not touched.
// While held, its writes wait, as a write still in flight.
class CountingTrustStore : public TrustStore {
  public:
    std::optional<std::vector<uint8_t>> certificate(std::string_view id) const override {
        ++calls;
        return inner.certificate(id);
    }
    void trust(std::string_view id, std::span<const uint8_t> certificate) override {
        ++calls;
        if (slow) jitter();
        waitWhileHeld();
        inner.trust(id, certificate);
    }
    void forget(std::string_view id) override {
        ++calls;
        if (slow) jitter();
        waitWhileHeld();
        inner.forget(id);
    }

    void hold() {
        std::lock_guard guard(holdLock);
        held = true;
    }
    void release() {
        std::lock_guard guard(holdLock);
        held = false;
        holdChanged.notify_all();
    }
    bool waitForHeldWrite() {
        std::unique_lock guard(holdLock);
        return holdChanged.wait_for(guard, seconds(60), [this] { return heldWrites > 0; });
    }

    InMemoryTrustStore inner;
    mutable std::atomic<int> calls{0};
    bool slow = false;
    std::atomic<bool> failWrites{false};

  private:
    void waitWhileHeld() {
        if (failWrites) throw std::runtime_error("disk full");
        std::unique_lock guard(holdLock);
        ++heldWrites;
        holdChanged.notify_all();
        holdChanged.wait(guard, [this] { return !held; });
        --heldWrites;
    }
    std::mutex holdLock;
    std::condition_variable holdChanged;
    bool held = false;
    int heldWrites = 0;
};

// Gives fixed answers and records every question.
class ScriptedGuests : public GuestAccess {
  public:
    ScriptedGuests(bool incoming, bool outgoing) : incoming_(incoming), outgoing_(outgoing) {}
    bool admitsIncoming(std::string_view id, const NetworkPacket& packet) override {
        if (whileAsked) whileAsked();
        asked.push_back("in " + std::string(id) + " " + packet.type);
        return incoming_;
    }
    bool admitsOutgoing(std::string_view id, const NetworkPacket& packet) override {
        if (whileAsked) whileAsked();
        asked.push_back("out " + std::string(id) + " " + packet.type);
        return outgoing_;
    }
    std::vector<std::string> asked;
    std::function<void()> whileAsked;

  private:
    bool incoming_, outgoing_;
};

DeviceIdentity peerIdentity(bool heartbeats, PhoneFeatures features,
                            std::optional<PacketTypeSet> accepts = std::nullopt) {
    DeviceIdentity identity;
    identity.deviceId = kDeviceBId;
    identity.deviceName = "Pixel";
    identity.deviceType = DeviceType::phone;
    identity.protocolVersion = protocolVersion;
    identity.incomingCapabilities = accepts.value_or(Capabilities::mvp());
    identity.outgoingCapabilities = Capabilities::mvp();
    if (!heartbeats) identity.outgoingCapabilities.erase(std::string(PacketType::heartbeat));
    identity.features = std::move(features);
    return identity;
}

NetworkPacket pairPacket(bool pair, std::optional<int64_t> timestamp = std::nullopt) {
    JSONObject body{{"pair", pair}};
    if (timestamp) body.emplace("timestamp", *timestamp);
    return NetworkPacket(PacketType::pair, std::move(body));
}

std::vector<std::string> typesOf(const std::vector<NetworkPacket>& packets) {
    std::vector<std::string> out;
    for (const auto& p : packets) out.push_back(p.type);
    return out;
}

struct RigOptions {
    bool canPair = true;
    bool trusted = false;
    std::shared_ptr<GuestAccess> guests = nullptr;
    bool heartbeats = true;
    PhoneFeatures peerFeatures = PhoneFeatures::all();
    PhoneFeatures own = PhoneFeatures::all();
    bool withDelegate = true;
    // What the peer's identity says it takes; none: every type but identity and pair.
    std::optional<PacketTypeSet> peerAccepts = std::nullopt;
};

// One device over a fake channel, with a clock the test moves.
struct Rig {
    explicit Rig(RigOptions options = {}) : own(options.own) {
        if (options.trusted) trustPeer();
        link = std::make_shared<DeviceLink>(
            peerIdentity(options.heartbeats, options.peerFeatures, options.peerAccepts),
            certificateB()->certificateDER(), certificateB()->publicKeyDER(), "192.0.2.7", false,
            std::chrono::system_clock::time_point(seconds(now)), channel);
        device = Device::create(
            link, certificateA(), trust, options.guests, options.canPair,
            [this] { return SysSeconds(seconds(now)); }, [this] { return own; });
        if (options.withDelegate) device->setDelegate(events);
        device->start();
        trust->calls = 0;
    }

    // Through the wire form, as the link would hand it over.
    void receive(const NetworkPacket& packet) {
        link->onPacket(NetworkPacket::parse(packet.serialize()));
    }
    void trustPeer() { trust->inner.trust(kDeviceBId, certificateB()->certificateDER()); }
    bool peerTrusted() const { return trust->inner.isTrusted(kDeviceBId); }
    std::vector<NetworkPacket> written() { return channel->take(); }

    int64_t now = 1'800'000'000;
    PhoneFeatures own;
    std::shared_ptr<FakeChannel> channel = std::make_shared<FakeChannel>();
    std::shared_ptr<CountingTrustStore> trust = std::make_shared<CountingTrustStore>();
    std::shared_ptr<Events> events = std::make_shared<Events>();
    std::shared_ptr<DeviceLink> link;
    std::shared_ptr<Device> device;
};

const PhoneFeatures kReported = PhoneFeatures::of({PhoneFeature::media, PhoneFeature::clipboard});

// ---------------------------------------------------------------- creation

TEST(DeviceCreation, TrustAndCanPairDecideTheStart) {
    struct Case {
        bool trusted, canPair;
        PairState start;
        bool trustedAfter, pingDelivered;
    } cases[] = {
        {true, true, PairState::paired, true, true},
        {true, false, PairState::notPaired, false, false},
        {false, true, PairState::notPaired, false, false},
        {false, false, PairState::notPaired, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "trusted " << c.trusted << " canPair " << c.canPair);
        Rig rig({.canPair = c.canPair, .trusted = c.trusted});
        EXPECT_EQ(rig.device->pairState(), c.start);
        EXPECT_EQ(rig.device->isPaired(), c.start == PairState::paired);
        EXPECT_EQ(rig.peerTrusted(), c.trustedAfter);
        rig.receive(NetworkPacket(PacketType::ping));
        EXPECT_EQ(rig.events->received.size(), c.pingDelivered ? 1u : 0u);
        EXPECT_TRUE(rig.events->states.empty()) << "starting is no pairing step";
        EXPECT_TRUE(rig.written().empty());
    }
}

TEST(DeviceCreation, IdentityAndFeaturesComeFromTheLink) {
    Rig rig({.peerFeatures = kReported});
    EXPECT_EQ(rig.device->id(), kDeviceBId);
    EXPECT_EQ(rig.device->name(), "Pixel");
    EXPECT_EQ(rig.device->features(), kReported);
    EXPECT_TRUE(rig.device->canPair());
    EXPECT_EQ(rig.device->link(), rig.link);
}

TEST(DeviceCreation, TheLinkDoesNotKeepTheDeviceAlive) {
    Rig rig({.trusted = true});
    std::weak_ptr<Device> weak = rig.device;
    rig.device.reset();
    EXPECT_TRUE(weak.expired());
    rig.receive(NetworkPacket(PacketType::ping));
    rig.link->closed();
    EXPECT_TRUE(rig.events->received.empty());
    EXPECT_EQ(rig.events->disconnected, 0);
}

TEST(DeviceCreation, ClosingReportsDisconnectedOnceWhileTheDelegateLives) {
    Rig rig;
    rig.link->closed();
    EXPECT_EQ(rig.events->disconnected, 1);
    EXPECT_EQ(rig.link->closeReason(), "peer closed the connection");

    Rig orphan;
    orphan.events.reset();  // the device held it weakly
    orphan.link->closed();  // nobody to tell, nothing breaks
}

// ---------------------------------------------------------------- receiving

TEST(DeviceReceiving, OwnFeaturesGateEveryPacketFirst) {
    // Paired, and this computer offers media only.
    Rig rig({.trusted = true, .own = PhoneFeatures::of({PhoneFeature::media})});
    rig.receive(NetworkPacket(PacketType::notificationRequest));
    rig.receive(NetworkPacket(PacketType::mprisRequest));
    rig.receive(NetworkPacket(PacketType::ping));
    EXPECT_EQ(rig.events->received, (std::vector<std::string>{std::string(PacketType::mprisRequest),
                                                              std::string(PacketType::ping)}));

    // Unpaired: the guest access is asked only about what passed the own gate.
    auto guests = std::make_shared<ScriptedGuests>(true, true);
    Rig guest({.guests = guests, .own = PhoneFeatures::of({PhoneFeature::media})});
    guest.receive(NetworkPacket(PacketType::notificationRequest));
    guest.receive(NetworkPacket(PacketType::ping));
    EXPECT_EQ(guests->asked,
              (std::vector<std::string>{"in " + std::string(kDeviceBId) + " kdeconnect.ping"}));
    EXPECT_EQ(guest.events->received, (std::vector<std::string>{"kdeconnect.ping"}));
}

TEST(DeviceReceiving, HeartbeatsAreAnsweredAndNeverDelivered) {
    struct Case {
        const char* what;
        JSONObject body;
        bool answered;
    } cases[] = {
        {"probe", {{"pong", false}}, true},  {"empty body", {}, true},
        {"pong as 0", {{"pong", 0}}, true},  {"pong as a string", {{"pong", "true"}}, true},
        {"answer", {{"pong", true}}, false},
    };
    for (bool trusted : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << (trusted ? ", paired" : ", unpaired"));
            Rig rig({.trusted = trusted});
            rig.receive(NetworkPacket(PacketType::heartbeat, c.body));
            auto out = rig.written();
            ASSERT_EQ(out.size(), c.answered ? 1u : 0u);
            if (c.answered) {
                EXPECT_EQ(out[0].type, PacketType::heartbeat);
                EXPECT_EQ(out[0].body, (JSONObject{{"pong", true}}));
                EXPECT_FALSE(out[0].payloadSize);
                EXPECT_FALSE(out[0].payloadTransferInfo);
            }
            EXPECT_TRUE(rig.events->received.empty());
        }
    }
}

TEST(DeviceReceiving, FeaturesPacketReplacesFeaturesOnlyWhenPaired) {
    NetworkPacket mediaOnly(PacketType::features, {{"features", JSONValue::array({"media"})}});
    NetworkPacket noList(PacketType::features, {{"other", 1}});
    NetworkPacket none(PacketType::features, {{"features", JSONValue::array({})}});

    Rig unpaired({.peerFeatures = kReported});
    unpaired.receive(mediaOnly);
    EXPECT_EQ(unpaired.device->features(), kReported);
    EXPECT_TRUE(unpaired.events->received.empty());

    Rig paired({.trusted = true});
    paired.events->onReceived = [](const std::shared_ptr<Device>& device, const NetworkPacket&) {
        // The owner tells its plugins on arrival, so the new set must already be in place.
        EXPECT_EQ(device->features(), PhoneFeatures::of({PhoneFeature::media}));
    };
    paired.receive(mediaOnly);
    EXPECT_EQ(paired.device->features(), PhoneFeatures::of({PhoneFeature::media}));
    paired.events->onReceived = nullptr;
    paired.receive(noList);
    EXPECT_EQ(paired.device->features(), PhoneFeatures::of({PhoneFeature::media}));
    paired.receive(none);
    EXPECT_EQ(paired.device->features(), PhoneFeatures::of({}));
    EXPECT_EQ(paired.events->received.size(), 3u) << "all three go on to the delegate";
}

// ---------------------------------------------------------------- sending

TEST(DeviceSending, GatesInOrder) {
    const PhoneFeatures all = PhoneFeatures::all();
    const PhoneFeatures none = PhoneFeatures::of({});
    struct Case {
        const char* what;
        bool trusted;
        PhoneFeatures own, peer;
        std::string_view type;
        bool sent;
    } cases[] = {
        {"paired, no features reported", true, all, all, PacketType::notificationRequest, true},
        {"peer does not take it", true, all, none, PacketType::notificationRequest, false},
        {"peer offers the feature", true, all, PhoneFeatures::of({PhoneFeature::notifications}),
         PacketType::notificationRequest, true},
        {"own features do not send it", true, none, all, PacketType::notification, false},
        {"featureless type passes both", true, none, none, PacketType::ping, true},
        {"unpaired without guest access", false, all, all, PacketType::ping, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig({.trusted = c.trusted, .peerFeatures = c.peer, .own = c.own});
        NetworkPacket packet(c.type, {{"n", 1}});
        EXPECT_EQ(rig.device->send(packet), c.sent);
        auto out = rig.written();
        ASSERT_EQ(out.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(out[0], packet);
        }
    }
}

// What the peer's identity lists among the types it takes gates remote
// commands only; every other type goes by the features and pairing alone, as
// peers list fewer types than they take.
TEST(DeviceSending, OnlyRemoteCommandsNeedThePeerToListThem) {
    auto without = [](std::string_view type) {
        PacketTypeSet s = Capabilities::mvp();
        s.erase(std::string(type));
        return s;
    };
    struct Case {
        const char* what;
        PacketTypeSet accepts;
        std::string_view type;
        bool sent;
    } cases[] = {
        {"a TV takes remote commands", Capabilities::tv(), PacketType::remote, true},
        {"a TV that left them out", without(PacketType::remote), PacketType::remote, false},
        {"a peer listing none", {}, PacketType::remote, false},
        {"case matters", {"Pontil.Remote"}, PacketType::remote, false},
        {"a share to a phone that left it out", without(PacketType::shareRequest),
         PacketType::shareRequest, true},
        {"a battery request to a TV", Capabilities::tv(), PacketType::batteryRequest, true},
        {"a ping to a peer listing none", {}, PacketType::ping, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig({.trusted = true, .peerAccepts = c.accepts});
        NetworkPacket packet(c.type, {{"n", 1}});
        EXPECT_EQ(rig.device->send(packet), c.sent);
        EXPECT_EQ(rig.written().size(), c.sent ? 1u : 0u);
    }
}

TEST(DeviceSending, AnUnlistedRemoteCommandIsRefusedBeforeGuestsAndPayloads) {
    auto guests = std::make_shared<ScriptedGuests>(true, true);
    Rig rig({.guests = guests, .peerAccepts = PacketTypeSet{"kdeconnect.ping"}});
    EXPECT_FALSE(rig.device->send(NetworkPacket(PacketType::remote)));
    EXPECT_TRUE(guests->asked.empty()) << "the guest access is not asked about it";
    EXPECT_TRUE(rig.device->send(NetworkPacket(PacketType::ping)));

    Rig paired({.trusted = true, .peerAccepts = PacketTypeSet{"kdeconnect.ping"}});
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    bool completed = false;
    EXPECT_FALSE(paired.device->sendWithPayload(NetworkPacket(PacketType::remote), 0, fd, nullptr,
                                                [&](auto&&...) { completed = true; }));
    EXPECT_FALSE(completed);
    EXPECT_EQ(::close(fd), 0) << "the descriptor stays the caller's";
    EXPECT_TRUE(paired.written().empty());
}

TEST(DeviceSending, UnserializablePacketPassesTheGatesAndIsDropped) {
    Rig rig({.trusted = true});
    EXPECT_TRUE(rig.device->send(NetworkPacket(PacketType::ping, {{"x", std::nan("")}})));
    EXPECT_TRUE(rig.written().empty());
}

// ---------------------------------------------------------------- guests

TEST(DeviceGuests, AskedOnceOnlyForUnpairedPeersAndWithoutTheLock) {
    auto yes = std::make_shared<ScriptedGuests>(true, true);
    Rig rig({.guests = yes, .peerFeatures = PhoneFeatures::of({})});
    // The guest access may call back into the device: its lock is not held.
    yes->whileAsked = [&rig] { (void)rig.device->pairState(), (void)rig.device->features(); };

    rig.receive(NetworkPacket(PacketType::ping));
    EXPECT_TRUE(rig.device->send(NetworkPacket(PacketType::ping)));
    EXPECT_FALSE(rig.device->send(NetworkPacket(PacketType::mprisRequest)))
        << "the peer's feature gate refuses before the guest access is asked";
    const std::string id = kDeviceBId;
    EXPECT_EQ(yes->asked, (std::vector<std::string>{"in " + id + " kdeconnect.ping",
                                                    "out " + id + " kdeconnect.ping"}));
    EXPECT_EQ(rig.events->received.size(), 1u);
    EXPECT_EQ(rig.written().size(), 1u);

    auto no = std::make_shared<ScriptedGuests>(false, false);
    Rig refused({.guests = no});
    refused.receive(NetworkPacket(PacketType::ping));
    EXPECT_FALSE(refused.device->send(NetworkPacket(PacketType::ping)));
    EXPECT_TRUE(refused.events->received.empty());
    EXPECT_TRUE(refused.written().empty());

    auto unused = std::make_shared<ScriptedGuests>(false, false);
    Rig paired({.trusted = true, .guests = unused});
    paired.receive(NetworkPacket(PacketType::ping));
    EXPECT_TRUE(paired.device->send(NetworkPacket(PacketType::ping)));
    EXPECT_TRUE(unused->asked.empty()) << "a paired peer needs no guest access";
}

// PontDrop is the application's guest access: offers and the files of an
// accepted offer pass between unpaired devices, nothing else does.
TEST(DeviceGuests, PontDropAdmitsOffersAndTheirFilesBothWays) {
    int64_t ms = 5'000'000;
    auto drop = std::make_shared<PontDrop>([&ms] { return SysMillis(milliseconds(ms)); });
    drop->setReceiving(PontDrop::Receiving::everyone);
    PontDrop peer([&ms] { return SysMillis(milliseconds(ms)); });
    Rig rig({.guests = drop});

    // The peer offers a file; the request reaches the owner, a ping does not.
    rig.receive(NetworkPacket(PacketType::ping));
    NetworkPacket request = *peer.request(kDeviceAId, {{"photo.jpg", 1200}});
    rig.receive(request);
    ASSERT_EQ(rig.events->received, (std::vector<std::string>{"pontil.pontdrop.request"}));

    // The user accepts: the answer may go, a stray ping may not.
    auto asked = drop->onRequest(kDeviceBId, request, false);
    ASSERT_TRUE(asked && asked->askedOffer());
    std::string offerId = asked->askedOffer()->id;
    EXPECT_TRUE(rig.device->send(*drop->accept(offerId)));
    EXPECT_FALSE(rig.device->send(NetworkPacket(PacketType::ping)));

    // The offered file passes once.
    NetworkPacket file = PontDrop::file(offerId, {"photo.jpg", 1200});
    file.payloadSize = 1200;
    rig.receive(file);
    rig.receive(file);
    EXPECT_EQ(rig.events->received.size(), 2u);
    EXPECT_EQ(rig.events->received.back(), PacketType::shareRequest);

    // Outgoing: an offer to this peer goes, one recorded for another device does not.
    NetworkPacket offer = *drop->request(kDeviceBId, {{"a.txt", 3}});
    EXPECT_TRUE(rig.device->send(offer));
    EXPECT_FALSE(rig.device->send(*drop->request(kDeviceAId, {{"b.txt", 3}})));
    auto cancel = drop->cancel(*offer.readString("id"));
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(rig.device->send(*cancel));
    EXPECT_EQ(typesOf(rig.written()),
              (std::vector<std::string>{"pontil.pontdrop.response", "pontil.pontdrop.request",
                                        "pontil.pontdrop.cancel"}));
}

// ---------------------------------------------------------------- pairing

TEST(DevicePairing, PeerRequestAcceptedStoresTrustAndSendsFeatures) {
    for (bool reported : {false, true}) {
        SCOPED_TRACE(reported ? "own features reported" : "own features not reported");
        Rig rig({.own = reported ? kReported : PhoneFeatures::all()});
        int64_t stamp = rig.now - 100;
        rig.receive(pairPacket(true, stamp));
        EXPECT_EQ(rig.device->pairState(), PairState::requestedByPeer);
        std::string code = VerificationKey::compute(certificateA()->publicKeyDER(),
                                                    certificateB()->publicKeyDER(), stamp);
        EXPECT_EQ(rig.events->codes, (std::vector<std::string>{code}));
        EXPECT_EQ(rig.device->verificationCode(), code);
        EXPECT_EQ(rig.events->states, (std::vector<PairState>{PairState::requestedByPeer}));
        EXPECT_TRUE(rig.written().empty());
        EXPECT_FALSE(rig.peerTrusted());

        rig.device->accept();
        auto out = rig.written();
        ASSERT_EQ(out.size(), reported ? 2u : 1u);
        EXPECT_EQ(out[0].type, PacketType::pair);
        EXPECT_EQ(out[0].body, (JSONObject{{"pair", true}}));
        if (reported) {
            EXPECT_EQ(PhoneFeatures::fromPacket(out[1]), kReported);
        }
        EXPECT_EQ(rig.trust->inner.certificate(kDeviceBId), certificateB()->certificateDER());
        EXPECT_EQ(rig.events->states.back(), PairState::paired);
        EXPECT_TRUE(rig.events->received.empty()) << "pair packets never reach the delegate";

        // Now paired, ordinary packets flow.
        rig.receive(NetworkPacket(PacketType::ping));
        EXPECT_EQ(rig.events->received.size(), 1u);
    }
}

TEST(DevicePairing, DecliningAndWithdrawing) {
    Rig declined;
    declined.receive(pairPacket(true, declined.now));
    declined.device->reject();
    auto out = declined.written();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].body, (JSONObject{{"pair", false}}));
    EXPECT_EQ(declined.device->pairState(), PairState::notPaired);
    EXPECT_EQ(declined.events->states,
              (std::vector<PairState>{PairState::requestedByPeer, PairState::notPaired}));
    EXPECT_FALSE(declined.peerTrusted());
    declined.receive(NetworkPacket(PacketType::ping));
    EXPECT_TRUE(declined.events->received.empty());

    // The peer withdraws its own request: no packet goes back.
    Rig withdrawn;
    withdrawn.receive(pairPacket(true, withdrawn.now));
    withdrawn.receive(pairPacket(false));
    EXPECT_TRUE(withdrawn.written().empty());
    EXPECT_EQ(withdrawn.events->states.back(), PairState::notPaired);
}

TEST(DevicePairing, RefusedPeerRequests) {
    struct Case {
        const char* what;
        bool canPair;
        std::optional<int64_t> offset;  // of the peer's timestamp from now
    } cases[] = {
        {"timestamp too far back", true, -1801},
        {"timestamp too far ahead", true, 1801},
        {"no timestamp", true, std::nullopt},
        {"may not pair", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig({.canPair = c.canPair});
        int before = rig.trust->calls.load();
        rig.receive(pairPacket(true, c.offset ? std::optional(rig.now + *c.offset) : std::nullopt));
        auto out = rig.written();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].body, (JSONObject{{"pair", false}}));
        EXPECT_TRUE(rig.events->codes.empty());
        EXPECT_EQ(rig.events->states, (std::vector<PairState>{PairState::notPaired}));
        EXPECT_GT(rig.trust->calls.load(), before) << "the refusal forgets the peer";
    }
    // At the edge of the allowed skew the request is shown.
    Rig edge;
    edge.receive(pairPacket(true, edge.now - 1800));
    EXPECT_EQ(edge.events->codes.size(), 1u);
}

TEST(DevicePairing, OwnRequestTimesOutAfterThirtySeconds) {
    Rig rig({.heartbeats = false});
    const int64_t start = rig.now;
    rig.device->requestPair();
    auto out = rig.written();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].body, (JSONObject{{"pair", true}, {"timestamp", start}}));
    EXPECT_EQ(rig.events->states, (std::vector<PairState>{PairState::requested}));
    EXPECT_EQ(rig.device->verificationCode(),
              VerificationKey::compute(certificateA()->publicKeyDER(),
                                       certificateB()->publicKeyDER(), start));

    rig.device->requestPair();  // already asked: nothing
    rig.now = start + 30;
    rig.device->tick();
    EXPECT_TRUE(rig.written().empty());
    EXPECT_EQ(rig.events->states.size(), 1u);
    EXPECT_EQ(rig.device->pairState(), PairState::requested);

    rig.trustPeer();  // so the time-out's forgetting shows
    rig.now = start + 31;
    rig.device->tick();
    // Ended here only: nothing goes to the peer.
    EXPECT_TRUE(rig.written().empty());
    EXPECT_EQ(rig.device->pairState(), PairState::notPaired);
    EXPECT_EQ(rig.events->states.back(), PairState::notPaired);
    EXPECT_FALSE(rig.peerTrusted());

    // A late answer no longer pairs: it is refused.
    rig.receive(pairPacket(true));
    EXPECT_NE(rig.device->pairState(), PairState::paired);
    out = rig.written();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].body, (JSONObject{{"pair", false}}));
}

TEST(DevicePairing, OwnRequestAcceptedByThePeer) {
    Rig rig({.own = kReported});
    rig.device->requestPair();
    rig.written();
    rig.receive(pairPacket(true));
    EXPECT_TRUE(rig.device->isPaired());
    EXPECT_TRUE(rig.peerTrusted());
    auto out = rig.written();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].type, PacketType::features);
    EXPECT_EQ(rig.events->states,
              (std::vector<PairState>{PairState::requested, PairState::paired}));

    // The peer declines instead.
    Rig declined;
    declined.device->requestPair();
    declined.receive(pairPacket(false));
    EXPECT_EQ(declined.device->pairState(), PairState::notPaired);
    EXPECT_EQ(declined.events->states.back(), PairState::notPaired);
}

TEST(DevicePairing, Unpairing) {
    Rig paired({.trusted = true});
    paired.device->unpair();
    auto out = paired.written();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].body, (JSONObject{{"pair", false}}));
    EXPECT_FALSE(paired.peerTrusted());
    EXPECT_EQ(paired.events->states, (std::vector<PairState>{PairState::notPaired}));
    paired.receive(NetworkPacket(PacketType::ping));
    EXPECT_TRUE(paired.events->received.empty());

    // The peer unpairs: no packet goes back, trust is gone.
    Rig byPeer({.trusted = true});
    byPeer.receive(pairPacket(false));
    EXPECT_TRUE(byPeer.written().empty());
    EXPECT_FALSE(byPeer.peerTrusted());
    EXPECT_EQ(byPeer.events->states, (std::vector<PairState>{PairState::notPaired}));

    // Nothing to undo: no packet, no report, the store untouched.
    Rig unpaired;
    unpaired.device->unpair();
    unpaired.device->accept();
    unpaired.device->reject();
    EXPECT_TRUE(unpaired.written().empty());
    EXPECT_TRUE(unpaired.events->states.empty());
    EXPECT_EQ(unpaired.trust->calls.load(), 0);
}

TEST(DevicePairing, RepeatedRequestWhilePairedIsConfirmedAgain) {
    Rig rig({.trusted = true, .own = kReported});
    rig.trust->inner.forget(kDeviceBId);  // shows that the certificate is stored again
    rig.receive(pairPacket(true, rig.now));
    EXPECT_EQ(typesOf(rig.written()),
              (std::vector<std::string>{"kdeconnect.pair", "pontil.features"}));
    EXPECT_TRUE(rig.peerTrusted());
    EXPECT_EQ(rig.events->states, (std::vector<PairState>{PairState::paired}));
    EXPECT_TRUE(rig.events->codes.empty());

    // An answer ({"pair": true} without a timestamp) is not answered, stored
    // or reported: two paired devices would otherwise confirm each other for
    // ever.
    int before = rig.trust->calls.load();
    rig.receive(pairPacket(true));
    EXPECT_TRUE(rig.written().empty());
    EXPECT_EQ(rig.trust->calls.load(), before);
    EXPECT_EQ(rig.events->states.size(), 1u);
    EXPECT_TRUE(rig.device->isPaired());
}

TEST(DevicePairing, PeerRequestWithoutADelegateStillMovesTheState) {
    Rig rig({.withDelegate = false});
    rig.receive(pairPacket(true, rig.now));
    EXPECT_EQ(rig.device->pairState(), PairState::requestedByPeer);
    // The owner arrives later and accepts.
    rig.device->setDelegate(rig.events);
    rig.device->accept();
    EXPECT_EQ(rig.events->states, (std::vector<PairState>{PairState::paired}));
    EXPECT_TRUE(rig.events->codes.empty());
}

// A step asked from inside a report is carried out after that report, from
// the same thread or from another one the delegate waits for: no deadlock,
// and the reports keep the machine's order.
TEST(DevicePairing, StepsAskedFromInsideAReport) {
    for (bool otherThread : {false, true}) {
        SCOPED_TRACE(otherThread ? "accepted on another thread" : "accepted on the same thread");
        Rig rig;
        rig.events->onPairRequested = [otherThread](const std::shared_ptr<Device>& device) {
            if (otherThread) {
                std::thread([device] { device->accept(); }).join();
            } else {
                device->accept();
            }
            EXPECT_TRUE(device->isPaired()) << "the state changes at once";
        };
        rig.receive(pairPacket(true, rig.now));
        EXPECT_EQ(rig.events->states,
                  (std::vector<PairState>{PairState::requestedByPeer, PairState::paired}));
        EXPECT_TRUE(rig.peerTrusted());
        auto out = rig.written();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].body, (JSONObject{{"pair", true}}));
    }
}

// ---------------------------------------------------------------- trust across links

// The device for a peer's new link, over the store of `old`, as the owner
// makes it when the peer reconnects.
std::shared_ptr<Device> replacement(Rig& old) {
    auto link = std::make_shared<DeviceLink>(
        peerIdentity(true, PhoneFeatures::all()), certificateB()->certificateDER(),
        certificateB()->publicKeyDER(), "192.0.2.7", false,
        std::chrono::system_clock::time_point(seconds(old.now)), std::make_shared<FakeChannel>());
    return Device::create(link, certificateA(), old.trust, nullptr, true,
                          [now = old.now] { return SysSeconds(seconds(now)); });
}

// The peer reconnects while the user's answer on the old link is still being
// carried out (its trust write in flight): the device of the new link reads
// the store only after that, so it starts in the state the answer left.
TEST(DeviceTrust, ANewLinkReadsTrustAfterTheReplacedDevicesPairingEffects) {
    struct Case {
        const char* what;
        bool trusted;
        std::function<void(Rig&)> answer;
        PairState newStart;
    } cases[] = {
        {"accepted on the old link", false, [](Rig& r) { r.device->accept(); }, PairState::paired},
        {"unpaired on the old link", true, [](Rig& r) { r.device->unpair(); },
         PairState::notPaired},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig old({.trusted = c.trusted});
        if (!c.trusted) old.receive(pairPacket(true, old.now - 100));
        old.trust->hold();
        std::thread answering([&] { c.answer(old); });
        ASSERT_TRUE(old.trust->waitForHeldWrite());

        std::shared_ptr<Device> fresh;
        std::mutex m;
        std::condition_variable made;
        std::thread replacing([&] {
            auto device = replacement(old);
            std::lock_guard guard(m);
            fresh = device;
            made.notify_all();
        });
        {
            // Time for a device that does not wait to read the store early.
            std::unique_lock guard(m);
            made.wait_for(guard, seconds(1), [&] { return fresh != nullptr; });
        }
        old.trust->release();
        answering.join();
        replacing.join();
        EXPECT_EQ(fresh->pairState(), c.newStart);
        EXPECT_EQ(old.peerTrusted(), c.newStart == PairState::paired);
    }
}

// A failed write ends the old device's effects too: the next link's device
// is made without waiting for them, and so is one made by the thread that
// carries them out.
TEST(DeviceTrust, NoWaitForEffectsThatFailedOrForOnesOwn) {
    Rig old;
    old.receive(pairPacket(true, old.now - 100));
    old.trust->failWrites = true;
    EXPECT_THROW(old.device->accept(), std::runtime_error);
    EXPECT_EQ(replacement(old)->pairState(), PairState::notPaired);

    Rig paired({.trusted = true});
    struct MakesADevice : DeviceDelegate {
        void devicePairStateChanged(const std::shared_ptr<Device>&, PairState) override {
            if (!made) made = replacement(*rig);
        }
        Rig* rig = nullptr;
        std::shared_ptr<Device> made;
    };
    auto maker = std::make_shared<MakesADevice>();
    maker->rig = &paired;
    paired.device->setDelegate(maker);
    paired.device->unpair();
    ASSERT_TRUE(maker->made);
    EXPECT_EQ(maker->made->pairState(), PairState::notPaired);
}

// ---------------------------------------------------------------- heartbeat

TEST(DeviceHeartbeat, ProbesOnTicksAndClosesPastThirtySecondsOfSilence) {
    Rig rig;
    rig.now = 100;
    rig.receive(NetworkPacket(PacketType::ping));  // dropped, yet it counts as life
    for (int64_t at : {125, 130}) {
        rig.now = at;
        rig.device->tick();
        auto out = rig.written();
        ASSERT_EQ(out.size(), 1u) << at;
        EXPECT_EQ(out[0].type, PacketType::heartbeat);
        EXPECT_EQ(out[0].body, (JSONObject{{"pong", false}}));
        EXPECT_TRUE(rig.link->isOpen());
    }
    rig.now = 131;
    rig.device->tick();
    EXPECT_TRUE(rig.written().empty());
    EXPECT_EQ(rig.channel->closes(), 1);
    EXPECT_EQ(rig.link->closeReason(), "no heartbeat for 30 seconds");

    // The connection reports its end; the owner hears it once.
    rig.link->closed();
    EXPECT_EQ(rig.events->disconnected, 1);
    EXPECT_EQ(rig.link->closeReason(), "no heartbeat for 30 seconds");
}

TEST(DeviceHeartbeat, AnyPacketRestartsTheCount) {
    Rig rig;
    rig.now = 1000;
    rig.receive(NetworkPacket(PacketType::ping));
    rig.now = 1030;
    rig.receive(NetworkPacket(PacketType::heartbeat, {{"pong", true}}));  // an answer
    for (int64_t at : {1035, 1060}) {
        rig.now = at;
        rig.device->tick();
    }
    EXPECT_EQ(rig.written().size(), 2u);
    EXPECT_TRUE(rig.link->isOpen());
    rig.now = 1061;
    rig.device->tick();
    EXPECT_FALSE(rig.link->isOpen());
}

TEST(DeviceHeartbeat, PeerWithoutHeartbeatsIsNeverProbedNorClosed) {
    Rig rig({.heartbeats = false});
    for (int64_t step = 1; step <= 20; ++step) {
        rig.now += 5 * step * step;
        rig.device->tick();
    }
    EXPECT_TRUE(rig.written().empty());
    EXPECT_TRUE(rig.link->isOpen());
    EXPECT_FALSE(rig.link->closeReason());
}

// ---------------------------------------------------------------- plugin router

class RecordingPlugin : public Plugin {
  public:
    RecordingPlugin(std::string name, PacketTypeSet types, std::vector<std::string>& log)
        : name_(std::move(name)), types_(std::move(types)), log_(log) {}
    const PacketTypeSet& incoming() const override { return types_; }
    void onPaired(const std::shared_ptr<Device>& device) override {
        log_.push_back(name_ + " paired " + device->id());
    }
    void onFeaturesChanged(const std::shared_ptr<Device>& device) override {
        auto wire = device->features().wire();
        log_.push_back(name_ + " features " + (wire && !wire->empty() ? wire->front() : "-"));
    }
    void onPacket(const NetworkPacket& packet, const std::shared_ptr<Device>& from) override {
        log_.push_back(name_ + " " + packet.type);
        // Plugins answer through the device from inside the call.
        if (packet.type == PacketType::ping) from->send(NetworkPacket(PacketType::ping));
    }

  private:
    std::string name_;
    PacketTypeSet types_;
    std::vector<std::string>& log_;
};

// Keeps every default hook.
class QuietPlugin : public Plugin {
  public:
    const PacketTypeSet& incoming() const override { return types_; }
    void onPacket(const NetworkPacket&, const std::shared_ptr<Device>&) override { ++packets; }
    int packets = 0;

  private:
    PacketTypeSet types_{std::string(PacketType::battery)};
};

// The owner's side as the application wires it: feature changes and pairing
// go to the router's hooks, every other packet is dispatched.
class RoutingOwner : public DeviceDelegate {
  public:
    explicit RoutingOwner(PluginRouter router) : router(std::move(router)) {}
    void devicePairStateChanged(const std::shared_ptr<Device>& device, PairState state) override {
        if (state == PairState::paired) router.onPaired(device);
    }
    void deviceReceived(const std::shared_ptr<Device>& device,
                        const NetworkPacket& packet) override {
        if (packet.type == PacketType::features)
            router.onFeaturesChanged(device);
        else
            router.dispatch(packet, device);
    }
    PluginRouter router;
};

TEST(DeviceRouting, PluginsSeeOnlyAdmittedPacketsOfTheirTypes) {
    std::vector<std::string> log;
    auto quiet = std::make_shared<QuietPlugin>();
    auto owner = std::make_shared<RoutingOwner>(PluginRouter({
        std::make_shared<RecordingPlugin>("share", PacketTypeSet{"kdeconnect.share.request"}, log),
        std::make_shared<RecordingPlugin>("ping", PacketTypeSet{"kdeconnect.ping"}, log),
        quiet,
        std::make_shared<RecordingPlugin>(
            "drop", PacketTypeSet{"kdeconnect.share.request", "pontil.features"}, log),
    }));
    Rig rig;
    rig.device->setDelegate(owner);

    rig.receive(NetworkPacket(PacketType::ping));  // not paired yet: no plugin hears it
    EXPECT_TRUE(log.empty());

    rig.receive(pairPacket(true, rig.now));
    rig.device->accept();
    const std::string id = kDeviceBId;
    EXPECT_EQ(log, (std::vector<std::string>{"share paired " + id, "ping paired " + id,
                                             "drop paired " + id}));
    rig.written();
    log.clear();

    rig.receive(NetworkPacket(PacketType::shareRequest));
    rig.receive(NetworkPacket(PacketType::ping));
    rig.receive(NetworkPacket("Kdeconnect.ping"));
    rig.receive(NetworkPacket(PacketType::battery));
    rig.receive(NetworkPacket(PacketType::features, {{"features", JSONValue::array({"media"})}}));
    EXPECT_EQ(log, (std::vector<std::string>{"share kdeconnect.share.request",
                                             "drop kdeconnect.share.request",
                                             "ping kdeconnect.ping", "share features media",
                                             "ping features media", "drop features media"}));
    EXPECT_EQ(quiet->packets, 1);
    EXPECT_EQ(typesOf(rig.written()), (std::vector<std::string>{"kdeconnect.ping"}))
        << "the ping plugin's answer went out";
}

// ---------------------------------------------------------------- threads

// Packets on the link's thread while the owner ticks and the user pairs and
// sends from others: nothing deadlocks, nothing is lost.
TEST(DeviceThreads, LinkOwnerAndSendersAtOnce) {
    Rig rig({.trusted = true});
    std::atomic<int64_t> clock{rig.now};
    auto device = Device::create(
        rig.link, certificateA(), rig.trust, nullptr, true,
        [&clock] { return SysSeconds(seconds(clock.load())); }, PhoneFeatures::all);
    device->setDelegate(rig.events);
    device->start();
    std::atomic<int> replies{0};
    rig.events->onReceived = [&replies](const std::shared_ptr<Device>& d, const NetworkPacket&) {
        if (d->send(NetworkPacket(PacketType::mpris))) ++replies;
    };
    constexpr int n = 400;
    std::thread linkThread([&] {
        for (int i = 0; i < n; ++i) rig.link->onPacket(NetworkPacket(PacketType::mprisRequest));
    });
    std::thread owner([&] {
        for (int i = 0; i < n; ++i) {
            device->tick();
            (void)device->features();
        }
    });
    std::thread user([&] {
        for (int i = 0; i < n; ++i) {
            device->send(NetworkPacket(PacketType::ping));
            device->requestPair();
        }
    });
    linkThread.join();
    owner.join();
    user.join();
    EXPECT_EQ(replies.load(), n);
    EXPECT_EQ(rig.events->received.size(), size_t(n));
    EXPECT_TRUE(device->isPaired());
}

// A user step and a peer step racing, with a slow owner and a slow trust
// store: whatever order the machine took them in, the trust store and the
// last report end in the machine's final state, so a peer is never left
// trusted (and silently paired on its next connection) without being paired.
TEST(DeviceThreads, RacingPairingStepsLeaveTrustAndReportsInTheFinalState) {
    struct Race {
        const char* what;
        bool trusted;
        std::function<void(Rig&)> before, user, peer;
    } races[] = {
        {"user accepts while the peer withdraws", false,
         [](Rig& r) { r.receive(pairPacket(true, r.now)); }, [](Rig& r) { r.device->accept(); },
         [](Rig& r) { r.receive(pairPacket(false)); }},
        {"user unpairs while the peer asks again", true, [](Rig&) {},
         [](Rig& r) { r.device->unpair(); }, [](Rig& r) { r.receive(pairPacket(true, r.now)); }},
        {"user withdraws while the peer accepts", false, [](Rig& r) { r.device->requestPair(); },
         [](Rig& r) { r.device->unpair(); }, [](Rig& r) { r.receive(pairPacket(true)); }},
        {"user accepts while the peer withdraws and asks again", false,
         [](Rig& r) { r.receive(pairPacket(true, r.now)); }, [](Rig& r) { r.device->accept(); },
         [](Rig& r) {
             r.receive(pairPacket(false));
             r.receive(pairPacket(true, r.now));
         }},
    };
    for (const auto& race : races) {
        SCOPED_TRACE(race.what);
        for (int round = 0; round < 100; ++round) {
            Rig rig({.trusted = race.trusted, .heartbeats = false});
            race.before(rig);
            rig.trust->slow = true;
            rig.events->slow = true;
            std::latch go(2);
            std::thread user([&] {
                go.arrive_and_wait();
                race.user(rig);
            });
            std::thread peer([&] {
                go.arrive_and_wait();
                race.peer(rig);
            });
            user.join();
            peer.join();

            PairState final = rig.device->pairState();
            ASSERT_EQ(rig.peerTrusted(), final == PairState::paired) << "round " << round;
            std::lock_guard guard(rig.events->lock);
            ASSERT_FALSE(rig.events->states.empty());
            ASSERT_EQ(rig.events->states.back(), final) << "round " << round;
        }
    }
}

}  // namespace

}  // namespace device_tests

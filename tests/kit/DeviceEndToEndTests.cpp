#include <gtest/gtest.h>

#include <chrono>

#include "PontilKit/DefaultsTrustStore.h"
#include "PontilKit/Device.h"
#include "PontilKit/LanLink.h"
#include "tests/kit/DeviceTestSupport.h"
#include "tests/kit/LinkTestSupport.h"

using namespace pontil;
using namespace pontil::test;
using namespace std::chrono_literals;

namespace {

const std::string kLoopback = "127.0.0.1";

// One running instance: its own certificate, its trust store kept in a
// defaults file (so a restart reads back what pairing wrote), a LAN link on
// free loopback ports, and a device for each link, as the application makes
// them.
class Instance : public DeviceDelegate, public std::enable_shared_from_this<Instance> {
  public:
    Instance(std::string id, std::shared_ptr<const DeviceCertificate> certificate,
             std::filesystem::path defaultsFile)
        : id(std::move(id)),
          certificate(std::move(certificate)),
          trust(std::make_shared<DefaultsTrustStore>(Defaults::atPath(std::move(defaultsFile)))) {}

    // Separate from construction: the link's callback holds the instance weakly.
    void start() {
        LanLinkOptions options;
        options.udpPort = 0;
        options.tcpPorts = {0, 0};
        std::weak_ptr<Instance> weak = shared_from_this();
        lan = LanLink::create([own = identity()] { return own; }, certificate, trust,
                              [](const std::string&) { return false; },
                              [weak](std::shared_ptr<DeviceLink> link) {
                                  if (auto self = weak.lock()) self->adopt(std::move(link));
                              },
                              options);
        lan->start();
    }

    DeviceIdentity identity() const {
        DeviceIdentity i;
        i.deviceId = id;
        i.deviceName = "Instance " + id.substr(0, 4);
        i.deviceType = DeviceType::laptop;
        i.protocolVersion = protocolVersion;
        i.incomingCapabilities = Capabilities::mvp();
        i.outgoingCapabilities = Capabilities::mvp();
        return i;
    }
    DeviceIdentity announced() const {
        return DeviceIdentity::fromPacket(lan->ownIdentity().announcement());
    }

    void adopt(std::shared_ptr<DeviceLink> link) {
        auto device = Device::create(std::move(link), certificate, trust, nullptr, true);
        device->setDelegate(weak_from_this());
        device->start();
        devices.put(device);
    }
    std::shared_ptr<Device> device(size_t index = 0) {
        if (!devices.waitForCount(index + 1)) return nullptr;
        return devices.items()[index];
    }

    void devicePairRequested(const std::shared_ptr<Device>&, const std::string& code) override {
        codes.put(code);
    }
    void devicePairStateChanged(const std::shared_ptr<Device>&, PairState state) override {
        states.put(state);
    }
    void deviceReceived(const std::shared_ptr<Device>&, const NetworkPacket& packet) override {
        received.put(packet);
    }
    void deviceDisconnected(const std::shared_ptr<Device>& device) override {
        disconnected.put(device);
    }

    bool hasState(PairState state) {
        return states.waitUntil([state](const std::vector<PairState>& all) {
            return !all.empty() && all.back() == state;
        });
    }

    std::string id;
    std::shared_ptr<const DeviceCertificate> certificate;
    std::shared_ptr<DefaultsTrustStore> trust;
    Mailbox<std::shared_ptr<Device>> devices;
    Mailbox<std::string> codes;
    Mailbox<PairState> states;
    Mailbox<NetworkPacket> received;
    Mailbox<std::shared_ptr<Device>> disconnected;
    std::shared_ptr<LanLink> lan;
};

class DeviceEndToEnd : public ::testing::Test {
  protected:
    std::shared_ptr<Instance> launch(const char* id, std::shared_ptr<const DeviceCertificate> c,
                                     const char* file) {
        auto instance = std::make_shared<Instance>(id, std::move(c), folder / file);
        instance->start();
        return instance;
    }
    std::shared_ptr<Instance> launchA() { return launch(kDeviceAId, certificateA(), "a.json"); }
    std::shared_ptr<Instance> launchB() { return launch(kDeviceBId, certificateB(), "b.json"); }

    // A connects to B over loopback; both see their device.
    void connect(Instance& a, Instance& b, size_t index = 0) {
        ASSERT_NO_THROW(a.lan->connect(b.announced(), kLoopback).get());
        ASSERT_TRUE(a.device(index)) << "A got no link";
        ASSERT_TRUE(b.device(index)) << "B got no link";
    }

    TempFolder folder;
};

TEST_F(DeviceEndToEnd, PairBothWaysThenReconnectStillPaired) {
    auto a = launchA();
    auto b = launchB();
    connect(*a, *b);
    auto onA = a->device();  // A's view of B
    auto onB = b->device();  // B's view of A
    EXPECT_EQ(onA->id(), kDeviceBId);
    EXPECT_EQ(onB->id(), kDeviceAId);
    EXPECT_FALSE(onA->isPaired());
    EXPECT_FALSE(onB->isPaired());

    onA->requestPair();
    ASSERT_TRUE(b->codes.waitForCount(1)) << "B was never asked";
    std::string code = b->codes.items()[0];
    EXPECT_EQ(code.size(), 8u);
    EXPECT_EQ(onA->verificationCode(), code) << "both sides show the same code";
    EXPECT_EQ(onB->pairState(), PairState::requestedByPeer);
    EXPECT_EQ(onA->pairState(), PairState::requested);

    onB->accept();
    ASSERT_TRUE(a->hasState(PairState::paired));
    ASSERT_TRUE(b->hasState(PairState::paired));
    EXPECT_TRUE(onA->isPaired());
    EXPECT_TRUE(onB->isPaired());
    EXPECT_EQ(a->trust->certificate(kDeviceBId), certificateB()->certificateDER());
    EXPECT_EQ(b->trust->certificate(kDeviceAId), certificateA()->certificateDER());

    // Paired: ordinary packets flow both ways.
    EXPECT_TRUE(onA->send(NetworkPacket(PacketType::ping, {{"message", "from A"}})));
    EXPECT_TRUE(onB->send(NetworkPacket(PacketType::ping, {{"message", "from B"}})));
    ASSERT_TRUE(b->received.waitForCount(1));
    ASSERT_TRUE(a->received.waitForCount(1));
    EXPECT_EQ(b->received.items()[0].readString("message"), "from A");
    EXPECT_EQ(a->received.items()[0].readString("message"), "from B");

    // Both instances end and start again over the same stored settings.
    onA->link()->close("test restarts");
    ASSERT_TRUE(a->disconnected.waitForCount(1));
    ASSERT_TRUE(b->disconnected.waitForCount(1));
    onA.reset(), onB.reset(), a.reset(), b.reset();

    auto a2 = launchA();
    auto b2 = launchB();
    connect(*b2, *a2);  // the other way round this time
    auto again = a2->device();
    auto againB = b2->device();
    EXPECT_TRUE(again->isPaired());
    EXPECT_TRUE(againB->isPaired());
    // Paired from the first packet on, with no pairing step in between.
    EXPECT_TRUE(againB->send(NetworkPacket(PacketType::ping, {{"message", "back"}})));
    ASSERT_TRUE(a2->received.waitForCount(1));
    EXPECT_EQ(a2->received.items()[0].readString("message"), "back");
    EXPECT_TRUE(a2->states.items().empty());
    EXPECT_TRUE(b2->states.items().empty());
}

TEST_F(DeviceEndToEnd, DeclineThenUnpairOverTheLink) {
    auto a = launchA();
    auto b = launchB();
    connect(*a, *b);
    auto onA = a->device();
    auto onB = b->device();

    onA->requestPair();
    ASSERT_TRUE(b->codes.waitForCount(1));
    onB->reject();
    ASSERT_TRUE(a->hasState(PairState::notPaired)) << "A hears the refusal";
    EXPECT_EQ(onB->pairState(), PairState::notPaired);
    EXPECT_FALSE(a->trust->isTrusted(kDeviceBId));
    EXPECT_FALSE(b->trust->isTrusted(kDeviceAId));
    EXPECT_FALSE(onA->send(NetworkPacket(PacketType::ping)));

    // Asked again, and accepted this time; then B unpairs.
    onA->requestPair();
    ASSERT_TRUE(b->codes.waitForCount(2));
    onB->accept();
    ASSERT_TRUE(a->hasState(PairState::paired));
    onB->unpair();
    ASSERT_TRUE(a->hasState(PairState::notPaired));
    EXPECT_FALSE(onA->isPaired());
    EXPECT_FALSE(onB->isPaired());
    EXPECT_FALSE(a->trust->isTrusted(kDeviceBId));
    EXPECT_FALSE(b->trust->isTrusted(kDeviceAId));
}

}  // namespace

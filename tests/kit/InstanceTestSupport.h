#pragma once
// Running instances for end-to-end tests: each has its own certificate, a
// trust store in a defaults file, a LAN link on free loopback ports and a
// Device per link, as the application makes them.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

#include "PontilKit/link/DefaultsTrustStore.h"
#include "PontilKit/link/Device.h"
#include "PontilKit/link/LanLink.h"
#include "tests/kit/DeviceTestSupport.h"
#include "tests/kit/LinkTestSupport.h"

namespace pontil::test {

inline const std::string kLoopback = "127.0.0.1";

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
        i.deviceType = type;
        i.protocolVersion = protocolVersion;
        i.incomingCapabilities = capabilities;
        i.outgoingCapabilities = capabilities;
        return i;
    }
    DeviceIdentity announced() const {
        return DeviceIdentity::fromPacket(lan->ownIdentity().announcement());
    }

    void adopt(std::shared_ptr<DeviceLink> link) {
        auto device =
            Device::create(std::move(link), deviceCertificate ? deviceCertificate : certificate,
                           trust, guests, true);
        if (payloadPorts) device->configurePayloads(*payloadPorts, payloadTimeouts);
        device->setDelegate(weak_from_this());
        device->start();
        // Records every packet once the device has handled it, so that when a
        // packet shows here, whatever the device sent in answer has gone out.
        std::weak_ptr<Instance> weak = weak_from_this();
        device->link()->onPacket = [handle = device->link()->onPacket,
                                    weak](const NetworkPacket& packet) {
            handle(packet);
            if (auto self = weak.lock()) self->arrived.put(packet);
        };
        devices.put(device);
    }
    // How many packets of `type` have arrived so far.
    size_t arrivedOf(std::string_view type) { return countOf(arrived.items(), type); }
    static size_t countOf(const std::vector<NetworkPacket>& packets, std::string_view type) {
        size_t n = 0;
        for (const auto& packet : packets) n += packet.type == type;
        return n;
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
    Mailbox<NetworkPacket> arrived;  // on every link, after the device handled it
    std::shared_ptr<LanLink> lan;
    // Set before start(): what unpaired peers may exchange, and where
    // payloads listen.
    std::shared_ptr<GuestAccess> guests;
    std::optional<PortRange> payloadPorts;
    PayloadTimeouts payloadTimeouts;
    // Set before start(): what the instance announces itself as.
    DeviceType type = DeviceType::laptop;
    PacketTypeSet capabilities = Capabilities::mvp();
    // Set before start(): the devices' own certificate, when not the link's.
    std::shared_ptr<const DeviceCertificate> deviceCertificate;
};

class InstancePair : public ::testing::Test {
  protected:
    std::shared_ptr<Instance> launch(const char* id, std::shared_ptr<const DeviceCertificate> c,
                                     const char* file,
                                     const std::function<void(Instance&)>& setUp = nullptr) {
        auto instance = std::make_shared<Instance>(id, std::move(c), folder / file);
        if (setUp) setUp(*instance);
        instance->start();
        return instance;
    }
    std::shared_ptr<Instance> launchA(const std::function<void(Instance&)>& setUp = nullptr) {
        return launch(kDeviceAId, certificateA(), "a.json", setUp);
    }
    std::shared_ptr<Instance> launchB(const std::function<void(Instance&)>& setUp = nullptr) {
        return launch(kDeviceBId, certificateB(), "b.json", setUp);
    }

    // Connects and pairs A with B; returns A's view of B and B's view of A.
    std::pair<std::shared_ptr<Device>, std::shared_ptr<Device>> pair(Instance& a, Instance& b) {
        connect(a, b);
        auto onA = a.device(), onB = b.device();
        if (!onA || !onB) return {};
        onA->requestPair();
        EXPECT_TRUE(b.codes.waitForCount(1));
        onB->accept();
        EXPECT_TRUE(a.hasState(PairState::paired));
        EXPECT_TRUE(b.hasState(PairState::paired));
        return {onA, onB};
    }

    // A connects to B over loopback; both see their device.
    void connect(Instance& a, Instance& b, size_t index = 0) {
        ASSERT_NO_THROW(connectOrThrow(*a.lan, b.announced(), kLoopback));
        ASSERT_TRUE(a.device(index)) << "A got no link";
        ASSERT_TRUE(b.device(index)) << "B got no link";
    }

    TempFolder folder;
};

}  // namespace pontil::test

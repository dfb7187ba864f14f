#pragma once
// A real kit peer on loopback: its own certificate and trust store, a LAN
// link on free ports and a Device for every link, as another application
// makes them, with a device type of the test's choice.

#include <map>
#include <mutex>

#include "PontilKit/link/DefaultsTrustStore.h"
#include "PontilKit/link/Device.h"
#include "PontilKit/link/LanLink.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/CoreTestSupport.h"

namespace pontil::test {

// The peer's devices and their reports. Held apart from the peer so the
// link threads never hold the peer (and with it the link) themselves.
class PeerDevices : public DeviceDelegate, public std::enable_shared_from_this<PeerDevices> {
  public:
    void adopt(std::shared_ptr<DeviceLink> link, std::shared_ptr<const DeviceCertificate> own,
               std::shared_ptr<TrustStore> trust) {
        auto device = Device::create(std::move(link), own, trust, nullptr, true);
        if (payloadPorts) device->configurePayloads(*payloadPorts, payloadTimeouts);
        device->setDelegate(weak_from_this());
        device->start();
        std::lock_guard guard(lock_);
        devices_.push_back(device);
    }
    std::vector<std::shared_ptr<Device>> all() const {
        std::lock_guard guard(lock_);
        return devices_;
    }
    size_t disconnects() const {
        std::lock_guard guard(lock_);
        return disconnects_;
    }
    void deviceDisconnected(const std::shared_ptr<Device>&) override {
        std::lock_guard guard(lock_);
        ++disconnects_;
    }
    void deviceReceived(const std::shared_ptr<Device>&, const NetworkPacket& packet) override {
        std::lock_guard guard(lock_);
        received_.push_back(packet);
    }
    // Every packet the peer's devices took in, in order.
    std::vector<NetworkPacket> received() const {
        std::lock_guard guard(lock_);
        return received_;
    }

    // Set before the first link: where the peer's payloads listen.
    std::optional<PortRange> payloadPorts;
    PayloadTimeouts payloadTimeouts;

  private:
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<Device>> devices_;
    size_t disconnects_ = 0;
    std::vector<NetworkPacket> received_;
};

class Peer {
  public:
    // `own`: a certificate of the test's making (an impostor's, for one);
    // none: the one made for `id`.
    Peer(std::string id, DeviceType type, std::shared_ptr<const DeviceCertificate> own = nullptr)
        : id(id),
          type(type),
          certificate(own ? std::move(own) : certificateFor(id)),
          trust(std::make_shared<DefaultsTrustStore>(Defaults::inMemory())) {
        LanLinkOptions options;
        options.udpPort = 0;
        options.tcpPorts = {0, 0};
        lan = LanLink::create(
            [own = identity()] { return own; }, certificate, trust,
            [](const std::string&) { return false; },
            [events = events, own = certificate, trust = trust](std::shared_ptr<DeviceLink> link) {
                events->adopt(std::move(link), own, trust);
            },
            options);
        lan->start();
    }

    DeviceIdentity identity() const {
        DeviceIdentity i;
        i.deviceId = id;
        i.deviceName = "Peer " + id.substr(0, 4);
        i.deviceType = type;
        i.protocolVersion = 8;
        i.incomingCapabilities = Capabilities::mvp();
        i.outgoingCapabilities = Capabilities::mvp();
        return i;
    }

    // Opens a connection to `other` (an identity with its TCP port).
    void connectTo(const DeviceIdentity& other) { lan->connect(other, "127.0.0.1"); }
    std::vector<std::shared_ptr<Device>> devices() const { return events->all(); }

    // One certificate per id and test program: key generation is slow.
    static std::shared_ptr<const DeviceCertificate> certificateFor(const std::string& id) {
        static std::mutex lock;
        static std::map<std::string, std::shared_ptr<const DeviceCertificate>> made;
        std::lock_guard guard(lock);
        auto& slot = made[id];
        if (!slot)
            slot = std::make_shared<const DeviceCertificate>(DeviceCertificate::generate(
                id, std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000))));
        return slot;
    }

    const std::string id;
    const DeviceType type;
    const std::shared_ptr<const DeviceCertificate> certificate;
    const std::shared_ptr<DefaultsTrustStore> trust;
    const std::shared_ptr<PeerDevices> events = std::make_shared<PeerDevices>();
    std::shared_ptr<LanLink> lan;
};

// Starts `app`'s model with trust between it and each peer seeded in both
// stores, and connects the peers to it: the links start paired. Returns
// when the model and every peer hold their links.
inline void startPairedWith(AppHarness& app, std::initializer_list<Peer*> peers) {
    for (auto* peer : peers)
        DefaultsTrustStore(app.defaults).trust(peer->id, peer->certificate->certificateDER());
    app.makeStarted();
    auto der = readFile(app.env.paths->applicationSupport() / "device.crt");
    for (auto* peer : peers) {
        peer->trust->trust(app.model->identity().deviceId,
                           std::vector<uint8_t>(der.begin(), der.end()));
        peer->connectTo(app.model->link()->ownIdentity());
    }
    EXPECT_TRUE(app.runUntil([&] { return app.model->devices->size() == peers.size(); }));
    for (auto* peer : peers) EXPECT_TRUE(waitFor([&] { return !peer->devices().empty(); }));
}

}  // namespace pontil::test

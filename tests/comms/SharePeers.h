#pragma once

// Devices for the notification share's tables: real kit devices whose link
// writes into a recording channel instead of a socket.
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/link/Device.h"
#include "PontilKit/link/DeviceCertificate.h"
#include "PontilKit/link/InMemoryTrustStore.h"
#include "PontilKit/link/LinkChannel.h"

namespace pontil::test {

// Keeps every packet written, features packets aside.
class PacketRecorder : public LinkChannel {
  public:
    void writeLine(std::string line) override {
        std::lock_guard guard(lock_);
        auto packet = NetworkPacket::parse(line);
        if (packet.type != PacketType::features) packets_.push_back(std::move(packet));
    }
    void close() override {}
    bool isActive() const override { return true; }
    std::vector<NetworkPacket> take() {
        std::lock_guard guard(lock_);
        return std::exchange(packets_, {});
    }

  private:
    std::mutex lock_;
    std::vector<NetworkPacket> packets_;
};

struct SharePeerSetup {
    std::string id;
    DeviceType type = DeviceType::phone;
    bool paired = true;
    bool takesNotifications = true;
};

// One peer device over a recording channel.
struct SharePeer {
    static constexpr int64_t kNow = 1'800'000'000;

    explicit SharePeer(const SharePeerSetup& setup) {
        DeviceIdentity peer;
        peer.deviceId = setup.id;
        peer.deviceName = setup.id;
        peer.deviceType = setup.type;
        peer.protocolVersion = 8;
        peer.incomingCapabilities = Capabilities::mvp();
        peer.outgoingCapabilities = Capabilities::mvp();
        if (!setup.takesNotifications)
            peer.incomingCapabilities.erase(std::string(PacketType::notification));
        auto theirs = certificate("device-b");
        auto trust = std::make_shared<InMemoryTrustStore>();
        if (setup.paired) trust->trust(setup.id, theirs->certificateDER());
        auto link = std::make_shared<DeviceLink>(
            peer, theirs->certificateDER(), theirs->publicKeyDER(), "127.0.0.1", false,
            std::chrono::system_clock::time_point(std::chrono::seconds(kNow)), channel);
        device = Device::create(
            link, certificate("device-a"), trust, nullptr, true,
            [] { return SysSeconds(std::chrono::seconds(kNow)); }, PhoneFeatures::all);
        device->start();
        // Offers listen on a port of the kernel's choosing and give up soon.
        PayloadTimeouts timeouts;
        timeouts.offer = std::chrono::milliseconds(300);
        device->configurePayloads({0, 0}, timeouts);
    }

    static std::shared_ptr<const DeviceCertificate> certificate(const std::string& name) {
        static std::mutex lock;
        static std::map<std::string, std::shared_ptr<const DeviceCertificate>> made;
        std::lock_guard guard(lock);
        auto& slot = made[name];
        if (!slot) {
            auto read = [](const std::string& file) {
                std::ifstream in(std::string(PONTIL_TEST_DATA) + "/" + file, std::ios::binary);
                return std::string(std::istreambuf_iterator<char>(in), {});
            };
            auto der = read(name + ".crt");
            slot = std::make_shared<const DeviceCertificate>(
                std::vector<uint8_t>(der.begin(), der.end()), read(name + ".key"));
        }
        return slot;
    }

    std::shared_ptr<PacketRecorder> channel = std::make_shared<PacketRecorder>();
    std::shared_ptr<Device> device;
};

}  // namespace pontil::test

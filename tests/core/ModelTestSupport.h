#pragma once
// Devices without a network for the model's tests: a Device over a channel
// that records what it writes, with an identity, pair state and features
// of the test's choice; and recording fakes of the model's neighbours.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Pontil/core/RequestWindow.h"
#include "PontilKit/base/PacketType.h"
#include "PontilKit/link/Device.h"
#include "PontilKit/link/DeviceCertificate.h"
#include "PontilKit/link/InMemoryTrustStore.h"
#include "PontilKit/link/LinkChannel.h"
#include "tests/core/CoreTestSupport.h"

namespace pontil::test {

// The connection under a fake device's link: keeps every packet written.
class RecordingChannel : public LinkChannel {
  public:
    void writeLine(std::string line) override {
        std::lock_guard guard(lock_);
        if (!active_) return;
        auto packet = NetworkPacket::parse(line);
        lines_.push_back(packet.type);
        if (packet.type != PacketType::features) packets_.push_back(std::move(packet));
    }
    void close() override {
        std::lock_guard guard(lock_);
        active_ = false;
    }
    bool isActive() const override {
        std::lock_guard guard(lock_);
        return active_;
    }
    // The types written, minus the features every device announces.
    std::vector<std::string> sent() const {
        std::lock_guard guard(lock_);
        std::vector<std::string> out;
        for (const auto& type : lines_)
            if (type != PacketType::features) out.push_back(type);
        return out;
    }

    // The packets written, minus the features every device announces.
    std::vector<NetworkPacket> packets() const {
        std::lock_guard guard(lock_);
        return packets_;
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
    std::vector<NetworkPacket> packets_;
    bool active_ = true;
};

enum class Pairing { none, paired, requested, requestedByPeer };

struct FakeDeviceSetup {
    std::string id;
    std::string name;
    DeviceType type = DeviceType::phone;
    Pairing pairing = Pairing::paired;
    // None: the peer reported no feature list.
    std::optional<PhoneFeatures> reported = std::nullopt;
    // Taken from the peer's announced incoming capabilities.
    std::vector<std::string> withoutIncoming = {};
};

// One fake peer device; the channel lives as long as it.
struct FakeDevice {
    static constexpr int64_t kNow = 1'800'000'000;

    explicit FakeDevice(const FakeDeviceSetup& setup) {
        DeviceIdentity peer;
        peer.deviceId = setup.id;
        peer.deviceName = setup.name;
        peer.deviceType = setup.type;
        peer.protocolVersion = 8;
        peer.incomingCapabilities = Capabilities::mvp();
        peer.outgoingCapabilities = Capabilities::mvp();
        for (const auto& type : setup.withoutIncoming) peer.incomingCapabilities.erase(type);
        auto theirs = certificate("device-b");
        auto trust = std::make_shared<InMemoryTrustStore>();
        if (setup.pairing == Pairing::paired) trust->trust(setup.id, theirs->certificateDER());
        link = std::make_shared<DeviceLink>(
            peer, theirs->certificateDER(), theirs->publicKeyDER(), "192.0.2.9", false,
            std::chrono::system_clock::time_point(std::chrono::seconds(kNow)), channel);
        device = Device::create(
            link, certificate("device-a"), trust, nullptr, true,
            [] { return SysSeconds(std::chrono::seconds(kNow)); }, PhoneFeatures::all);
        device->start();
        if (setup.reported) link->onPacket(setup.reported->toPacket());
        if (setup.pairing == Pairing::requested) device->requestPair();
        if (setup.pairing == Pairing::requestedByPeer) {
            JSONObject body{{"pair", true}, {"timestamp", kNow}};
            link->onPacket(NetworkPacket(PacketType::pair, std::move(body)));
        }
    }

    static std::shared_ptr<const DeviceCertificate> certificate(const std::string& name) {
        static std::mutex lock;
        static std::map<std::string, std::shared_ptr<const DeviceCertificate>> made;
        std::lock_guard guard(lock);
        auto& slot = made[name];
        if (!slot) {
            std::string dir = PONTIL_TEST_DATA;
            auto der = readFile(dir + "/" + name + ".crt");
            slot = std::make_shared<const DeviceCertificate>(
                std::vector<uint8_t>(der.begin(), der.end()), readFile(dir + "/" + name + ".key"));
        }
        return slot;
    }

    std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
    // What the peer sends arrives here.
    std::shared_ptr<DeviceLink> link;
    std::shared_ptr<Device> device;
};

// The request window: every list it was handed.
class RecordingRequestWindow : public RequestWindow {
  public:
    void update(const std::vector<Request>& requests) override { updates.push_back(requests); }
    std::vector<std::vector<Request>> updates;
};

}  // namespace pontil::test

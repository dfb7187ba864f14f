#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PontilKit/base/NetworkPacket.h"
#include "PontilKit/link/DeviceIdentity.h"
#include "PontilKit/link/LinkChannel.h"

namespace pontil {

// One open, authenticated TLS connection to one peer, as the LAN link hands
// it to its owner.
class DeviceLink {
  public:
    // Two links to one device opened at most this far apart race.
    static constexpr std::chrono::seconds raceWindow{3};

    // `openedAt` is the wall-clock instant the link came up. The link does not
    // own its channel: a channel that has gone away reads as closed and
    // swallows writes.
    DeviceLink(DeviceIdentity identity, std::vector<uint8_t> certificateDER,
               std::vector<uint8_t> publicKeyDER, std::string host, bool isOutgoing,
               std::chrono::system_clock::time_point openedAt, std::weak_ptr<LinkChannel> channel);

    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    const DeviceIdentity& identity() const { return identity_; }
    const std::vector<uint8_t>& certificateDER() const { return certificateDER_; }
    const std::vector<uint8_t>& publicKeyDER() const { return publicKeyDER_; }
    const std::string& host() const { return host_; }
    bool isOutgoing() const { return isOutgoing_; }
    std::chrono::system_clock::time_point openedAt() const { return openedAt_; }

    // Set by the owner within the hand-over, which runs on the link's thread;
    // both are then called on that thread. Changing them later is the owner's
    // to make safe.
    std::function<void(const NetworkPacket&)> onPacket;
    std::function<void()> onClosed;

    // Serializes and writes one packet; a packet that cannot be serialized,
    // or a closed link, drops it silently. Any thread.
    void send(const NetworkPacket& packet);
    // Keeps the first reason ever given, then closes. Any thread.
    void close(std::string_view reason);
    std::optional<std::string> closeReason() const;
    bool isOpen() const;

    // The id of the device that opened the TCP connection.
    std::string openerId(std::string_view ownDeviceId) const;
    // Whether `existing` stays when `newer` arrives for the same device: a
    // race inside raceWindow keeps the link opened by the larger id on both
    // sides; otherwise the newer link wins.
    static bool keepsExisting(const DeviceLink& existing, const DeviceLink& newer,
                              std::string_view ownDeviceId);

    // Used by the connection: records a reason unless one is stored.
    void recordReason(std::string reason);
    // Used by the connection once it has become inactive.
    void closed();

  private:
    const DeviceIdentity identity_;
    const std::vector<uint8_t> certificateDER_;
    const std::vector<uint8_t> publicKeyDER_;
    const std::string host_;
    const bool isOutgoing_;
    const std::chrono::system_clock::time_point openedAt_;
    const std::weak_ptr<LinkChannel> channel_;
    mutable std::mutex lock_;
    std::optional<std::string> reason_;
};

}  // namespace pontil

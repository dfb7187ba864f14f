#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "PontilKit/base/DeviceType.h"
#include "PontilKit/base/NetworkPacket.h"
#include "PontilKit/base/PacketType.h"
#include "PontilKit/link/PhoneFeatures.h"

namespace pontil {

// Who a device is on the protocol: sent as "kdeconnect.identity" in
// discovery, as the first plain line of a connection and again inside TLS.
struct DeviceIdentity {
    // Each capability list keeps at most this many distinct types; a peer
    // has no use for more, and an unpaired one must not park memory with them.
    static constexpr size_t maxCapabilities = 1000;

    std::string deviceId;
    std::string deviceName;
    DeviceType deviceType = DeviceType::desktop;
    int64_t protocolVersion = 0;
    PacketTypeSet incomingCapabilities;
    PacketTypeSet outgoingCapabilities;
    std::optional<uint16_t> tcpPort;
    PhoneFeatures features;

    friend bool operator==(const DeviceIdentity&, const DeviceIdentity&) = default;

    // 32 lower-case hex digits from a random (version 4) UUID.
    static std::string newDeviceId();
    // 32 to 38 ASCII letters, digits or underscores.
    static bool isValidDeviceId(std::string_view id);
    // Drops the fourteen punctuation characters, trims space separators and
    // tabs at both ends and keeps the first 32 user-perceived characters;
    // `fallback` when nothing is left.
    static std::string sanitizeName(std::string_view name, std::string_view fallback);

    // The full identity packet, as sent on a TCP connection.
    NetworkPacket toPacket() const;
    // The UDP discovery form: no capabilities and no features.
    NetworkPacket announcement() const;
    // Throws ProtocolError "not an identity packet: <type>", "missing
    // deviceId" or "invalid deviceId"; every other member falls back to its
    // default. Capabilities past maxCapabilities distinct ones are ignored.
    static DeviceIdentity fromPacket(const NetworkPacket& packet);
};

}  // namespace pontil

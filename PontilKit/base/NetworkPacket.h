#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PontilKit/base/Clock.h"
#include "PontilKit/base/JSONValue.h"
#include "PontilKit/base/ProtocolError.h"

namespace pontil {

// One protocol packet: one JSON line on a device link, one UDP datagram in
// discovery.
struct NetworkPacket {
    int64_t id = 0;
    std::string type;
    JSONObject body;
    std::optional<int64_t> payloadSize;
    std::optional<JSONObject> payloadTransferInfo;

    NetworkPacket() = default;
    // Builders take the id from the wall clock at the moment they build: the
    // milliseconds since 1970, as the wire has it.
    explicit NetworkPacket(std::string_view type, JSONObject body = {},
                           int64_t id = nowMillis().time_since_epoch().count(),
                           std::optional<int64_t> payloadSize = std::nullopt,
                           std::optional<JSONObject> payloadTransferInfo = std::nullopt)
        : id(id),
          type(type),
          body(std::move(body)),
          payloadSize(payloadSize),
          payloadTransferInfo(std::move(payloadTransferInfo)) {}

    friend bool operator==(const NetworkPacket&, const NetworkPacket&) = default;

    // The wire form: compact JSON with sorted keys and one trailing line feed.
    // Throws ProtocolError when a value cannot be written (NaN, infinity).
    std::string serialize() const;

    // Throws ProtocolError "invalid JSON", "packet is not an object" or
    // "missing type".
    static NetworkPacket parse(std::string_view bytes);

    // Typed body readers; nothing when the member is missing or of another kind.
    const JSONValue* member(std::string_view key) const;
    std::optional<int64_t> readInt(std::string_view key) const;
    std::optional<double> readDouble(std::string_view key) const;
    std::optional<std::string> readString(std::string_view key) const;
    std::optional<bool> readBool(std::string_view key) const;
    // The string elements of an array member; empty for anything else.
    std::vector<std::string> stringList(std::string_view key) const;
    // "port" of payloadTransferInfo when it lies in 0...65535.
    std::optional<uint16_t> payloadPort() const;
};

}  // namespace pontil

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pontil {

// One Cast v2 channel message with a text payload, and its protocol-buffer
// bytes, written by hand: the message has six fields and needs no library.
// A value type; any thread.
struct CastMessage {
    std::string source;       // "sender-0" from this side
    std::string destination;  // "receiver-0" or a running application's transport id
    std::string channel;      // the namespace, "urn:x-cast:..."
    std::string payload;      // JSON text

    // Protocol version 0, the three ids, payload type 0 (text), the text
    // payload; every field written, empty strings with length 0.
    std::vector<uint8_t> encode() const;

    // Nothing for malformed or truncated bytes or a message without a
    // namespace; invalid UTF-8 in a text field becomes U+FFFD. Fields come
    // in any order, a repeated field's last value wins, unknown fields and
    // byte payloads are skipped.
    static std::optional<CastMessage> decode(std::span<const uint8_t> bytes);

    friend bool operator==(const CastMessage&, const CastMessage&) = default;
};

}  // namespace pontil

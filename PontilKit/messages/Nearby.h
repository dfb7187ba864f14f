#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "PontilKit/base/JSONValue.h"

// The TLS library's key type (EVP_PKEY), declared so that no header of it is
// pulled in here.
struct evp_pkey_st;

namespace pontil {

// Finding a trusted phone over Bluetooth LE when the network cannot reach
// it: the computer writes a request into the phone's GATT service and the
// phone answers how to reach it, sealed for the computer alone (an AES-GCM
// box whose key is wrapped with RSA-OAEP under the computer's certificate key).
namespace Nearby {

inline constexpr std::string_view service = "a9d2e4b0-6f1c-4e8a-b7d3-5c0f2a1e9b40";
// Characteristic the computer writes the request bytes to.
inline constexpr std::string_view request = "a9d2e4b0-6f1c-4e8a-b7d3-5c0f2a1e9b41";
// Characteristic holding the phone's sealed answer.
inline constexpr std::string_view answer = "a9d2e4b0-6f1c-4e8a-b7d3-5c0f2a1e9b42";

class Want {
  public:
    enum Value : uint8_t { connect, hotspot };

    constexpr Want(Value v) : v_(v) {}
    constexpr operator Value() const { return v_; }

    static constexpr std::array<Value, 2> allCases{connect, hotspot};

    static std::optional<Want> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

  private:
    Value v_;
};

struct Request {
    std::string deviceId;  // the computer's own device id
    Want want = Want::connect;

    // Compact JSON {"id":…,"want":…}; empty if it cannot be encoded.
    std::vector<uint8_t> bytes() const;
    // Nothing unless a JSON object whose "id" is a valid device id and whose
    // "want" is a known word.
    static std::optional<Request> fromBytes(std::span<const uint8_t> bytes);

    friend bool operator==(const Request&, const Request&) = default;
};

struct Answer {
    std::string deviceId;                // the phone's device id
    std::vector<std::string> addresses;  // in the phone's order
    uint16_t port = 0;                   // where the phone accepts links

    // Nothing when "i" is not a string or "p" is not an integer in 1...65535.
    static std::optional<Answer> fromJSON(const JSONObject& members);

    friend bool operator==(const Answer&, const Answer&) = default;
};

// A failure of the cryptography or of decoding the opened plaintext, with
// the library's own text. Deliberately not a ProtocolError: the answer's
// framing was fine, the box itself did not open.
class OpenError : public std::runtime_error {
  public:
    enum class Step { key, unwrap, decrypt, decode };
    OpenError(Step step, const std::string& what) : std::runtime_error(what), step(step) {}
    Step step;
};

// Opens a sealed answer with the private key of this computer's device
// certificate. Throws ProtocolError "answer too short" or "answer is not
// valid", or OpenError for the key, the unwrapping, the AES-GCM opening
// (wrong key size, failed tag) or a plaintext that is not a JSON object.
Answer open(std::span<const uint8_t> sealed, std::string_view privateKeyPEM);
Answer open(std::span<const uint8_t> sealed, evp_pkey_st* privateKey);

}  // namespace Nearby

}  // namespace pontil

template <>
struct std::hash<pontil::Nearby::Want> {
    size_t operator()(pontil::Nearby::Want w) const noexcept {
        return std::hash<std::string_view>()(w.rawValue());
    }
};

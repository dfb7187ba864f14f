#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pontil {

// Pinned peer certificates: once paired, a device id is accepted only with
// exactly the certificate stored for it. Implementations are called from the
// link threads and the main thread at once and must be thread-safe.
class TrustStore {
  public:
    virtual ~TrustStore() = default;

    // The stored certificate DER of the device, or nothing.
    virtual std::optional<std::vector<uint8_t>> certificate(std::string_view deviceId) const = 0;
    // Stores (or replaces) the certificate of the device.
    virtual void trust(std::string_view deviceId, std::span<const uint8_t> certificate) = 0;
    // Removes the device's entry, if any.
    virtual void forget(std::string_view deviceId) = 0;

    // An empty stored certificate still counts as trusted.
    bool isTrusted(std::string_view deviceId) const { return certificate(deviceId).has_value(); }
};

}  // namespace pontil

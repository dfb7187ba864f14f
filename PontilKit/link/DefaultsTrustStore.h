#pragma once

#include <memory>
#include <string>

#include "PontilKit/base/Defaults.h"
#include "PontilKit/link/TrustStore.h"

namespace pontil {

// The application's trust store: a dictionary of device id to certificate
// DER (tagged binary data) under one defaults key. It keeps no state of its
// own, so every store over the same defaults sees every change at once.
class DefaultsTrustStore final : public TrustStore {
  public:
    static constexpr std::string_view key = "trustedCertificates";

    explicit DefaultsTrustStore(std::shared_ptr<Defaults> defaults);

    std::optional<std::vector<uint8_t>> certificate(std::string_view deviceId) const override;
    void trust(std::string_view deviceId, std::span<const uint8_t> certificate) override;
    void forget(std::string_view deviceId) override;

    // The ids of every entry, whatever its value; in no particular order.
    std::vector<std::string> trustedIds() const;

  private:
    std::shared_ptr<Defaults> defaults_;
};

}  // namespace pontil

#pragma once

#include <map>
#include <mutex>
#include <string>

#include "PontilKit/link/TrustStore.h"

namespace pontil {

// A trust store that keeps its entries for the life of the object only.
class InMemoryTrustStore final : public TrustStore {
  public:
    std::optional<std::vector<uint8_t>> certificate(std::string_view deviceId) const override;
    void trust(std::string_view deviceId, std::span<const uint8_t> certificate) override;
    void forget(std::string_view deviceId) override;

  private:
    std::map<std::string, std::vector<uint8_t>, std::less<>> certificates_;
    mutable std::mutex lock_;
};

}  // namespace pontil

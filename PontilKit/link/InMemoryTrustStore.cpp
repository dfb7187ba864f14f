#include "PontilKit/link/InMemoryTrustStore.h"

namespace pontil {

std::optional<std::vector<uint8_t>> InMemoryTrustStore::certificate(
    std::string_view deviceId) const {
    std::lock_guard guard(lock_);
    auto it = certificates_.find(deviceId);
    if (it == certificates_.end()) return std::nullopt;
    return it->second;
}

void InMemoryTrustStore::trust(std::string_view deviceId, std::span<const uint8_t> certificate) {
    std::lock_guard guard(lock_);
    certificates_.insert_or_assign(std::string(deviceId),
                                   std::vector<uint8_t>(certificate.begin(), certificate.end()));
}

void InMemoryTrustStore::forget(std::string_view deviceId) {
    std::lock_guard guard(lock_);
    if (auto it = certificates_.find(deviceId); it != certificates_.end()) certificates_.erase(it);
}

}  // namespace pontil

#include "PontilKit/link/DefaultsTrustStore.h"

namespace pontil {

DefaultsTrustStore::DefaultsTrustStore(std::shared_ptr<Defaults> defaults)
    : defaults_(std::move(defaults)) {}

std::optional<std::vector<uint8_t>> DefaultsTrustStore::certificate(
    std::string_view deviceId) const {
    auto stored = defaults_->value(key);
    const JSONObject* dictionary = stored ? stored->asObject() : nullptr;
    if (!dictionary) return std::nullopt;
    auto it = dictionary->find(deviceId);
    if (it == dictionary->end()) return std::nullopt;
    return Defaults::asData(it->second);
}

// Each change is one read-modify-write of the whole dictionary under the
// defaults' lock, so two pairings finishing together cannot drop an entry.
void DefaultsTrustStore::trust(std::string_view deviceId, std::span<const uint8_t> certificate) {
    JSONValue entry = Defaults::dataValue(certificate);
    defaults_->update(key, [&](std::optional<JSONValue>& value) {
        if (!value || !value->asObject()) value = JSONValue(JSONObject{});
        value->asObject()->insert_or_assign(std::string(deviceId), std::move(entry));
    });
}

void DefaultsTrustStore::forget(std::string_view deviceId) {
    defaults_->update(key, [&](std::optional<JSONValue>& value) {
        if (!value || !value->asObject()) value = JSONValue(JSONObject{});
        JSONObject& dictionary = *value->asObject();
        if (auto it = dictionary.find(deviceId); it != dictionary.end()) dictionary.erase(it);
    });
}

std::vector<std::string> DefaultsTrustStore::trustedIds() const {
    std::vector<std::string> ids;
    auto stored = defaults_->value(key);
    if (const JSONObject* dictionary = stored ? stored->asObject() : nullptr)
        for (const auto& [id, value] : *dictionary) ids.push_back(id);
    return ids;
}

}  // namespace pontil

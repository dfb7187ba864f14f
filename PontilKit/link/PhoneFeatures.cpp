#include "PontilKit/link/PhoneFeatures.h"

#include <algorithm>

namespace pontil {

namespace {

struct FeatureTable {
    std::string_view name;
    PacketTypeSet accepts;
    PacketTypeSet sends;
};

const FeatureTable& table(PhoneFeature::Value f) {
    using namespace PacketType;
    auto set = [](std::initializer_list<std::string_view> types) {
        PacketTypeSet s;
        for (auto t : types) s.emplace(t);
        return s;
    };
    static const std::array<FeatureTable, 9> rows{{
        {"notifications", set({notificationRequest, notificationReply, notificationAction}),
         set({notification})},
        {"media", set({mprisRequest}), set({mpris})},
        {"messages",
         set({smsRequest, smsRequestConversations, smsRequestConversation, callRequest,
              contactsRequest, callAudioRequest}),
         set({smsMessages, telephony, contacts, callAudio})},
        {"clipboard", set({clipboard, clipboardConnect, clipboardFile}),
         set({clipboard, clipboardConnect, clipboardFile})},
        {"photos", set({photosRequest, photosDownload}), set({photos, photosFile})},
        {"files", set({filesRequest}), set({files})},
        {"mirroring", set({screenRequest}), set({screen})},
        {"control", set({screenInput}), set({})},
        {"location", set({locationRequest}), set({location})},
    }};
    return rows[f];
}

}  // namespace

std::string_view PhoneFeature::rawValue() const {
    return table(v_).name;
}

std::optional<PhoneFeature> PhoneFeature::fromRawValue(std::string_view raw) {
    for (Value v : allCases)
        if (table(v).name == raw) return PhoneFeature(v);
    return std::nullopt;
}

const PacketTypeSet& PhoneFeature::accepts() const {
    return table(v_).accepts;
}
const PacketTypeSet& PhoneFeature::sends() const {
    return table(v_).sends;
}

PhoneFeatures PhoneFeatures::fromBody(const NetworkPacket& packet) {
    if (!packet.member(bodyKey)) return PhoneFeatures();
    std::set<PhoneFeature::Value> found;
    for (const auto& name : packet.stringList(bodyKey))
        if (auto f = PhoneFeature::fromRawValue(name)) found.insert(*f);
    return PhoneFeatures(std::move(found));
}

std::optional<PhoneFeatures> PhoneFeatures::fromPacket(const NetworkPacket& packet) {
    if (packet.type != PacketType::features || !packet.member(bodyKey)) return std::nullopt;
    return fromBody(packet);
}

std::optional<std::vector<std::string>> PhoneFeatures::wire() const {
    if (!reported) return std::nullopt;
    std::vector<std::string> names;
    for (auto f : *reported) names.emplace_back(PhoneFeature(f).rawValue());
    std::sort(names.begin(), names.end());
    return names;
}

NetworkPacket PhoneFeatures::toPacket() const {
    JSONArray names;
    if (auto w = wire())
        for (auto& n : *w) names.emplace_back(std::move(n));
    return NetworkPacket(PacketType::features,
                         JSONObject{{std::string(bodyKey), JSONValue(std::move(names))}});
}

bool PhoneFeatures::contains(PhoneFeature feature) const {
    return !reported || reported->count(feature) > 0;
}

bool PhoneFeatures::accepts(std::string_view type) const {
    for (auto f : PhoneFeature::allCases)
        if (PhoneFeature(f).accepts().count(type) && !contains(f)) return false;
    return true;
}

bool PhoneFeatures::sends(std::string_view type) const {
    for (auto f : PhoneFeature::allCases)
        if (PhoneFeature(f).sends().count(type) && !contains(f)) return false;
    return true;
}

}  // namespace pontil

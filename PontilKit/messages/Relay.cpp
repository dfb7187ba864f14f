#include "PontilKit/messages/Relay.h"

namespace pontil::Relay {

// The tables here are never destroyed: link threads read them, and one may
// still be at work while the process exits.
const PacketTypeSet& fromPhone() {
    static const auto& types = *new PacketTypeSet{std::string(PacketType::notification),
                                                  std::string(PacketType::telephony)};
    return types;
}

const PacketTypeSet& toPhone() {
    static const auto& types = *new PacketTypeSet{
        std::string(PacketType::notificationRequest), std::string(PacketType::notificationReply),
        std::string(PacketType::notificationAction), std::string(PacketType::callRequest)};
    return types;
}

NetworkPacket wrap(const NetworkPacket& packet, std::string_view phoneId,
                   std::string_view phoneName) {
    JSONObject inner{{"type", JSONValue(packet.type)}, {"body", JSONValue(packet.body)}};
    return NetworkPacket(PacketType::relay, JSONObject{{"phoneId", JSONValue(phoneId)},
                                                       {"phoneName", JSONValue(phoneName)},
                                                       {"packet", JSONValue(std::move(inner))}});
}

std::optional<Message> message(const NetworkPacket& packet) {
    if (packet.type != PacketType::relay) return std::nullopt;
    const JSONValue* phoneId = packet.member("phoneId");
    if (!phoneId || !phoneId->asString() || phoneId->asString()->empty()) return std::nullopt;
    const JSONValue* wrapped = packet.member("packet");
    if (!wrapped || !wrapped->asObject()) return std::nullopt;
    const JSONObject& inner = *wrapped->asObject();

    auto type = inner.find("type");
    if (type == inner.end() || !type->second.asString()) return std::nullopt;
    const std::string& innerType = *type->second.asString();
    if (!fromPhone().contains(innerType) && !toPhone().contains(innerType)) return std::nullopt;

    JSONObject body;
    if (auto b = inner.find("body"); b != inner.end() && b->second.asObject())
        body = *b->second.asObject();

    std::string phoneName = "Phone";
    if (const JSONValue* name = packet.member("phoneName");
        name && name->asString() && !name->asString()->empty())
        phoneName = *name->asString();

    return Message{*phoneId->asString(), std::move(phoneName),
                   NetworkPacket(innerType, std::move(body), packet.id)};
}

}  // namespace pontil::Relay

#include "PontilKit/base/NetworkPacket.h"

#include <cstdint>

#include "PontilKit/base/TextTools.h"

namespace pontil {

std::string NetworkPacket::serialize() const {
    // Members in ascending key order: body, id, payloadSize,
    // payloadTransferInfo, type.
    std::string out;
    out.reserve(64);
    out.append("{\"body\":");
    if (!JSONValue::encodeObject(out, body))
        throw ProtocolError("packet holds a number that cannot be written as JSON");
    out.append(",\"id\":");
    out.append(std::to_string(id));
    if (payloadSize) {
        out.append(",\"payloadSize\":");
        out.append(std::to_string(*payloadSize));
    }
    if (payloadTransferInfo) {
        out.append(",\"payloadTransferInfo\":");
        if (!JSONValue::encodeObject(out, *payloadTransferInfo))
            throw ProtocolError("packet holds a number that cannot be written as JSON");
    }
    out.append(",\"type\":");
    JSONValue::encodeString(out, type);
    out.append("}\n");
    return out;
}

NetworkPacket NetworkPacket::parse(std::string_view bytes) {
    auto decoded = JSONValue::decode(bytes);
    if (!decoded) throw ProtocolError("invalid JSON");
    JSONObject* top = decoded->asObject();
    if (!top) throw ProtocolError("packet is not an object");

    auto find = [top](std::string_view key) -> JSONValue* {
        auto it = top->find(key);
        return it == top->end() ? nullptr : &it->second;
    };
    JSONValue* type = find("type");
    if (!type || !type->asString()) throw ProtocolError("missing type");

    NetworkPacket packet;
    packet.type = std::move(*type->asString());
    if (const JSONValue* id = find("id")) {
        if (auto i = id->intValue()) {
            packet.id = *i;
        } else if (auto* s = id->asString()) {
            // A decimal integer written as a string also serves.
            packet.id = text::parseInt64(*s).value_or(0);
        }
    }
    if (JSONValue* body = find("body"); body && body->asObject())
        packet.body = std::move(*body->asObject());
    if (JSONValue* info = find("payloadTransferInfo"); info && info->asObject())
        packet.payloadTransferInfo = std::move(*info->asObject());
    if (const JSONValue* size = find("payloadSize")) packet.payloadSize = size->intValue();
    return packet;
}

const JSONValue* NetworkPacket::member(std::string_view key) const {
    auto it = body.find(key);
    return it == body.end() ? nullptr : &it->second;
}

std::optional<int64_t> NetworkPacket::readInt(std::string_view key) const {
    const JSONValue* v = member(key);
    return v ? v->intValue() : std::nullopt;
}

std::optional<double> NetworkPacket::readDouble(std::string_view key) const {
    const JSONValue* v = member(key);
    return v ? v->doubleValue() : std::nullopt;
}

std::optional<std::string> NetworkPacket::readString(std::string_view key) const {
    const JSONValue* v = member(key);
    return v ? v->stringValue() : std::nullopt;
}

std::optional<bool> NetworkPacket::readBool(std::string_view key) const {
    const JSONValue* v = member(key);
    return v ? v->boolValue() : std::nullopt;
}

std::vector<std::string> NetworkPacket::stringList(std::string_view key) const {
    std::vector<std::string> out;
    const JSONValue* v = member(key);
    if (!v || !v->asArray()) return out;
    for (const auto& item : *v->asArray())
        if (auto* s = item.asString()) out.push_back(*s);
    return out;
}

std::optional<uint16_t> NetworkPacket::payloadPort() const {
    if (!payloadTransferInfo) return std::nullopt;
    auto it = payloadTransferInfo->find("port");
    if (it == payloadTransferInfo->end()) return std::nullopt;
    auto port = it->second.intValue();
    if (!port || *port < 0 || *port > 65535) return std::nullopt;
    return static_cast<uint16_t>(*port);
}

}  // namespace pontil

#include "PontilKit/messages/Share.h"

#include "PontilKit/base/PacketType.h"
#include "PontilKit/base/SafeName.h"

namespace pontil {

NetworkPacket Share::filePacket(std::string_view name, int64_t size,
                                std::optional<int64_t> lastModifiedMillis,
                                std::optional<std::string> transferId, int64_t offset) {
    JSONObject body{
        {std::string(filenameKey), JSONValue(name)},
        {std::string(numberOfFilesKey), JSONValue(1)},
        {std::string(totalPayloadSizeKey), JSONValue(size)},
    };
    if (lastModifiedMillis) body.emplace(lastModifiedKey, JSONValue(*lastModifiedMillis));
    if (transferId) body.emplace(transferIdKey, JSONValue(std::move(*transferId)));
    if (offset > 0) body.emplace(offsetKey, JSONValue(offset));
    return NetworkPacket(PacketType::shareRequest, std::move(body));
}

NetworkPacket Share::linkPacket(std::string_view url) {
    return NetworkPacket(PacketType::shareRequest,
                         JSONObject{{std::string(urlKey), JSONValue(url)}});
}

NetworkPacket Share::textPacket(std::string_view text) {
    return NetworkPacket(PacketType::shareRequest,
                         JSONObject{{std::string(textKey), JSONValue(text)}});
}

NetworkPacket Share::resumePacket(std::string_view transferId, int64_t offset) {
    return NetworkPacket(PacketType::shareResume, JSONObject{{"transferId", JSONValue(transferId)},
                                                             {"offset", JSONValue(offset)}});
}

std::optional<Share::Resume> Share::resumeRequest(const NetworkPacket& packet) {
    if (packet.type != PacketType::shareResume) return std::nullopt;
    auto id = packet.readString("transferId");
    auto offset = packet.readInt("offset");
    if (!id || !offset || *offset < 0) return std::nullopt;
    return Resume{std::move(*id), *offset};
}

std::optional<Share> Share::fromPacket(const NetworkPacket& packet) {
    if (packet.type != PacketType::shareRequest) return std::nullopt;
    if (auto name = packet.readString(filenameKey)) {
        if (!packet.payloadSize) return std::nullopt;
        int64_t offset = packet.readInt(offsetKey).value_or(0);
        if (offset < 0) offset = 0;
        return file(std::move(*name), *packet.payloadSize, packet.readString(transferIdKey),
                    offset);
    }
    if (auto url = packet.readString(urlKey)) return link(std::move(*url));
    if (auto text = packet.readString(textKey)) return Share::text(std::move(*text));
    return std::nullopt;
}

std::string Share::safeName(std::string_view name) {
    return SafeName::fileName(name);
}

}  // namespace pontil

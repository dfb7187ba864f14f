#include "PontilKit/messages/Clipboard.h"

#include "PontilKit/base/PacketType.h"
#include "PontilKit/base/SafeName.h"

namespace pontil {

std::string ClipboardFile::safeName() const {
    return SafeName::fileName(name);
}

namespace Clipboard {

NetworkPacket packet(std::string_view text) {
    return NetworkPacket(PacketType::clipboard, JSONObject{{"content", JSONValue(text)}});
}

NetworkPacket connectPacket(std::string_view text, SysMillis changedAt) {
    return NetworkPacket(
        PacketType::clipboardConnect,
        JSONObject{{"content", JSONValue(text)},
                   {"timestamp", JSONValue(changedAt.time_since_epoch().count())}});
}

std::optional<std::string> content(const NetworkPacket& packet) {
    if (packet.type != PacketType::clipboard && packet.type != PacketType::clipboardConnect)
        return std::nullopt;
    auto text = packet.readString("content");
    if (!text || text->empty()) return std::nullopt;
    return text;
}

NetworkPacket filePacket(std::string_view name, std::string_view mimeType) {
    return NetworkPacket(PacketType::clipboardFile,
                         JSONObject{{"name", JSONValue(name)}, {"mimeType", JSONValue(mimeType)}});
}

std::optional<ClipboardFile> file(const NetworkPacket& packet) {
    if (packet.type != PacketType::clipboardFile || !packet.payloadSize) return std::nullopt;
    auto name = packet.readString("name");
    if (!name) return std::nullopt;
    return ClipboardFile{
        std::move(*name),
        packet.readString("mimeType").value_or(std::string(ClipboardFile::defaultMimeType))};
}

}  // namespace Clipboard

}  // namespace pontil

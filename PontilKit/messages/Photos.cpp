#include "PontilKit/messages/Photos.h"

#include <algorithm>

#include "PontilKit/base/PacketType.h"

namespace pontil {

NetworkPacket Photos::request(std::optional<int64_t> before, int64_t count) {
    JSONObject body{{"count", count}};
    if (before) body.emplace("before", *before);
    return NetworkPacket(PacketType::photosRequest, std::move(body));
}

std::optional<Photos::Request> Photos::request(const NetworkPacket& packet) {
    if (packet.type != PacketType::photosRequest) return std::nullopt;
    Request r;
    if (auto before = packet.readInt("before"); before && *before >= 1) r.before = before;
    r.count = std::clamp<int64_t>(packet.readInt("count").value_or(page()), 1, 200);
    return r;
}

NetworkPacket Photos::pagePacket(const std::vector<PhonePhoto>& photos, bool more) {
    JSONArray items;
    items.reserve(photos.size());
    for (const auto& p : photos) items.push_back(p.toJSON());
    return NetworkPacket(PacketType::photos,
                         JSONObject{{"photos", std::move(items)}, {"more", more}});
}

std::optional<Photos::Page> Photos::page(const NetworkPacket& packet) {
    if (packet.type != PacketType::photos) return std::nullopt;
    Page p;
    if (const JSONValue* photos = packet.member("photos"); photos && photos->asArray()) {
        for (const auto& item : *photos->asArray())
            if (const JSONObject* members = item.asObject())
                if (auto photo = PhonePhoto::fromJSON(*members))
                    p.photos.push_back(std::move(*photo));
    }
    p.more = packet.readBool("more").value_or(false);
    return p;
}

NetworkPacket Photos::download(int64_t id, bool preview) {
    JSONObject body{{"id", id}};
    if (preview) body.emplace("preview", true);
    return NetworkPacket(PacketType::photosDownload, std::move(body));
}

std::optional<Photos::Download> Photos::download(const NetworkPacket& packet) {
    if (packet.type != PacketType::photosDownload) return std::nullopt;
    auto id = packet.readInt("id");
    if (!id) return std::nullopt;
    return Download{*id, packet.readBool("preview").value_or(false)};
}

NetworkPacket Photos::filePacket(const File& file) {
    return NetworkPacket(
        PacketType::photosFile,
        JSONObject{{"id", file.id}, {"name", file.name}, {"mimeType", file.mimeType}});
}

std::optional<Photos::File> Photos::file(const NetworkPacket& packet) {
    if (packet.type != PacketType::photosFile) return std::nullopt;
    auto id = packet.readInt("id");
    if (!id) return std::nullopt;
    return File{*id, packet.readString("name").value_or(""),
                packet.readString("mimeType").value_or("image/jpeg")};
}

}  // namespace pontil

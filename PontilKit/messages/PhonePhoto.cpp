#include "PontilKit/messages/PhonePhoto.h"

namespace pontil {

std::optional<PhonePhoto> PhonePhoto::fromJSON(const JSONObject& members) {
    auto find = [&members](std::string_view key) -> const JSONValue* {
        auto it = members.find(key);
        return it == members.end() ? nullptr : &it->second;
    };
    auto integer = [&](std::string_view key) {
        const JSONValue* v = find(key);
        return v ? v->intValue() : std::nullopt;
    };
    auto string = [&](std::string_view key) {
        const JSONValue* v = find(key);
        return v ? v->stringValue() : std::nullopt;
    };
    auto id = integer("id");
    if (!id) return std::nullopt;
    PhonePhoto p;
    p.id = *id;
    p.name = string("name").value_or("");
    p.date = integer("date").value_or(0);
    p.mimeType = string("mimeType").value_or("image/jpeg");
    p.width = integer("width").value_or(0);
    p.height = integer("height").value_or(0);
    p.size = integer("size").value_or(0);
    p.thumbnail = string("thumbnail");
    return p;
}

JSONValue PhonePhoto::toJSON() const {
    JSONObject o{{"id", id},       {"name", name},     {"date", date}, {"mimeType", mimeType},
                 {"width", width}, {"height", height}, {"size", size}};
    if (thumbnail) o.emplace("thumbnail", *thumbnail);
    return o;
}

}  // namespace pontil

#include "PontilKit/messages/PhoneFile.h"

#include "PontilKit/messages/PhoneFiles.h"

namespace pontil {

std::string PhoneFile::name() const {
    return PhoneFiles::name(path);
}

std::optional<PhoneFile> PhoneFile::fromJSON(const JSONObject& members) {
    auto find = [&members](std::string_view key) -> const JSONValue* {
        auto it = members.find(key);
        return it == members.end() ? nullptr : &it->second;
    };
    const JSONValue* path = find("path");
    if (!path || !path->asString()) return std::nullopt;
    auto cleaned = PhoneFiles::clean(*path->asString());
    if (!cleaned) return std::nullopt;
    PhoneFile f;
    f.path = std::move(*cleaned);
    if (const JSONValue* v = find("folder")) f.isFolder = v->boolValue().value_or(false);
    if (const JSONValue* v = find("size")) f.size = v->intValue().value_or(0);
    if (const JSONValue* v = find("modified")) f.modified = v->intValue().value_or(0);
    return f;
}

JSONValue PhoneFile::toJSON() const {
    return JSONObject{{"path", path}, {"folder", isFolder}, {"size", size}, {"modified", modified}};
}

}  // namespace pontil

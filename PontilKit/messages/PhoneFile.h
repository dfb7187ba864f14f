#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "PontilKit/base/JSONValue.h"

namespace pontil {

// One entry of a folder on a phone's storage.
struct PhoneFile {
    std::string path;  // canonical phone path
    bool isFolder = false;
    int64_t size = 0;      // bytes; 0 when unknown
    int64_t modified = 0;  // milliseconds since 1970; 0 or less when unknown

    // The last component of the path.
    std::string name() const;

    // Nothing when "path" is not a string or is refused by PhoneFiles::clean;
    // the cleaned path is kept. Other keys fall back to false and 0.
    static std::optional<PhoneFile> fromJSON(const JSONObject& members);
    // Always the four keys "path", "folder", "size", "modified".
    JSONValue toJSON() const;

    friend bool operator==(const PhoneFile&, const PhoneFile&) = default;
};

}  // namespace pontil

template <>
struct std::hash<pontil::PhoneFile> {
    size_t operator()(const pontil::PhoneFile& f) const noexcept {
        size_t h = std::hash<std::string>()(f.path);
        auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(std::hash<bool>()(f.isFolder));
        mix(std::hash<int64_t>()(f.size));
        mix(std::hash<int64_t>()(f.modified));
        return h;
    }
};

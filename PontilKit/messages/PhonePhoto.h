#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "PontilKit/base/JSONValue.h"

namespace pontil {

// One item (photo or video) of a phone's photo library; `id` is its identity.
struct PhonePhoto {
    int64_t id = 0;
    std::string name;
    int64_t date = 0;  // milliseconds since 1970; the library is paged by it
    std::string mimeType = "image/jpeg";
    int64_t width = 0;
    int64_t height = 0;
    int64_t size = 0;
    std::optional<std::string> thumbnail;  // base64 of a small encoded image

    bool isVideo() const { return mimeType.starts_with("video/"); }

    // Nothing when "id" is not an integer; every other key falls back to its default.
    static std::optional<PhonePhoto> fromJSON(const JSONObject& members);
    // The seven fields always, "thumbnail" only when present.
    JSONValue toJSON() const;

    friend bool operator==(const PhonePhoto&, const PhonePhoto&) = default;
};

}  // namespace pontil

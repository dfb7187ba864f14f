#include "PontilKit/tv/CastKind.h"

#include "PontilKit/base/TextTools.h"

namespace pontil {

std::optional<CastKind> CastKind::fromRawValue(std::string_view raw) {
    for (auto v : allCases) {
        if (CastKind(v).rawValue() == raw) return CastKind(v);
    }
    return std::nullopt;
}

std::string_view CastKind::rawValue() const {
    switch (v_) {
        case photo:
            return "object.item.imageItem.photo";
        case video:
            return "object.item.videoItem";
        case music:
            return "object.item.audioItem.musicTrack";
    }
    return {};
}

std::optional<CastKind> CastKind::of(std::optional<std::string_view> mime) {
    if (!mime) return std::nullopt;
    auto parts = text::splitDroppingEmpty(*mime, '/');
    if (parts.empty()) return std::nullopt;
    auto top = text::asciiLowercased(parts.front());
    if (top == "image") return CastKind(photo);
    if (top == "video") return CastKind(video);
    if (top == "audio") return CastKind(music);
    return std::nullopt;
}

}  // namespace pontil

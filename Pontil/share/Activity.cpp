#include "Pontil/share/Activity.h"

#include <algorithm>
#include <array>

#include "PontilKit/link/DeviceIdentity.h"

namespace pontil {

namespace {

// Types whose files are archives; shared-mime-info declares no common parent.
constexpr std::array<std::string_view, 16> kArchives = {
    "application/zip",
    "application/x-tar",
    "application/gzip",
    "application/x-bzip2",
    "application/x-xz",
    "application/zstd",
    "application/x-7z-compressed",
    "application/vnd.rar",
    "application/x-rar",
    "application/x-rar-compressed",
    "application/x-compressed-tar",
    "application/x-bzip-compressed-tar",
    "application/x-xz-compressed-tar",
    "application/x-zstd-compressed-tar",
    "application/x-lzma",
    "application/x-archive",
};

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The text after the last full stop of the last path component.
std::string_view extensionOf(std::string_view name) {
    auto slash = name.find_last_of('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

}  // namespace

std::string Activity::newId() {
    auto hex = DeviceIdentity::newDeviceId();
    for (size_t at : {20, 16, 12, 8}) hex.insert(at, 1, '-');
    return hex;
}

Lucide Activity::icon(const MimeTypes& types) const {
    switch (kind) {
        case Kind::link:
            return Lucide::link;
        case Kind::failed:
            return Lucide::triangleAlert;
        case Kind::text:
            return Lucide::clipboard;
        default:
            return fileIcon(title, types);
    }
}

Lucide Activity::fileIcon(std::string_view name, const MimeTypes& types) {
    auto chain = types.forExtension(extensionOf(name));
    auto any = [&](auto test) { return std::any_of(chain.begin(), chain.end(), test); };
    if (any([](const auto& t) { return startsWith(t, "image/"); })) return Lucide::image;
    if (any([](const auto& t) { return startsWith(t, "video/"); })) return Lucide::film;
    if (any([](const auto& t) { return startsWith(t, "audio/"); })) return Lucide::audioLines;
    if (any([](const auto& t) { return t == "application/pdf"; })) return Lucide::fileText;
    if (any([](const auto& t) {
            return std::find(kArchives.begin(), kArchives.end(), t) != kArchives.end();
        }))
        return Lucide::fileArchive;
    return Lucide::file;
}

}  // namespace pontil

#include "Pontil/share/PontDropAsk.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "Pontil/share/Bytes.h"

namespace pontil {

namespace {

// Length of the line break at `at`, 0 when there is none: LF, VT, FF, CR,
// NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR, each on its own.
size_t breakAt(std::string_view text, size_t at) {
    unsigned char c = text[at];
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r') return 1;
    if (text.substr(at, 2) == "\u0085") return 2;
    if (text.substr(at, 3) == "\u2028" || text.substr(at, 3) == "\u2029") return 3;
    return 0;
}

std::string firstNonEmptyLine(std::string_view text) {
    size_t start = 0;
    for (size_t at = 0; at < text.size();) {
        if (auto length = breakAt(text, at)) {
            if (at > start) return std::string(text.substr(start, at - start));
            at += length;
            start = at;
        } else {
            ++at;
        }
    }
    return std::string(text.substr(start));
}

}  // namespace

bool PontDropAsk::isPhoto(const std::string& name) {
    static constexpr std::array<std::string_view, 7> kinds{"jpg",  "jpeg", "png", "gif",
                                                           "webp", "heic", "heif"};
    auto extension = std::filesystem::path(name).extension().string();
    if (extension.size() < 2) return false;
    extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return std::find(kinds.begin(), kinds.end(), extension) != kinds.end();
}

std::string PontDropAsk::summary() const {
    const auto& items = offer.items;
    if (items.empty()) return offer.text ? firstNonEmptyLine(*offer.text) : std::string();
    bool photos = std::all_of(items.begin(), items.end(),
                              [](const PontDrop::Item& item) { return isPhoto(item.name); });
    std::string head = items.size() == 1
                           ? items.front().safeName()
                           : std::to_string(items.size()) + (photos ? " photos" : " files");
    return head + " \u00b7 " + Bytes::count(offer.totalSize());
}

}  // namespace pontil

#include "PontilKit/base/SafeName.h"

#include <cstdint>

namespace pontil {

namespace {

// Length of the well-formed UTF-8 sequence at s[i], 0 when it is broken
// (overlong, surrogate, above U+10FFFF or cut short). Sets `cp`.
size_t utf8Sequence(std::string_view s, size_t i, uint32_t& cp) {
    auto u = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = u(i);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    size_t n;
    uint32_t min;
    if ((c & 0xE0) == 0xC0) {
        n = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (s.size() - i < n) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((u(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (u(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// Cuts well-formed UTF-8 to at most `max` bytes without splitting a character.
std::string_view cutUtf8(std::string_view s, size_t max) {
    if (s.size() <= max) return s;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

}  // namespace

std::string SafeName::fileName(std::string_view name) {
    // The last non-empty part between separators.
    std::string_view last;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (end > start) last = name.substr(start, end - start);
        start = end + 1;
    }
    size_t dots = last.find_first_not_of('.');
    last = dots == std::string_view::npos ? std::string_view() : last.substr(dots);

    // A NUL would cut the path short and other control characters make names
    // that tools mangle; broken UTF-8 would leave no character boundary to cut at.
    std::string clean;
    clean.reserve(last.size());
    for (size_t i = 0; i < last.size();) {
        uint32_t cp = 0;
        size_t n = utf8Sequence(last, i, cp);
        if (n == 0 || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            clean.push_back('_');
            i += n == 0 ? 1 : n;
        } else {
            clean.append(last.substr(i, n));
            i += n;
        }
    }
    if (clean.empty()) return "file";
    if (clean.size() <= maxNameBytes) return clean;

    // Too long to create: shorten the stem and keep the extension, unless the
    // extension alone leaves no room for a stem.
    size_t dot = clean.rfind('.');
    if (dot != std::string::npos && dot > 0 && clean.size() - dot < maxNameBytes) {
        std::string_view ext = std::string_view(clean).substr(dot);
        std::string_view stem =
            cutUtf8(std::string_view(clean).substr(0, dot), maxNameBytes - ext.size());
        if (!stem.empty()) return std::string(stem).append(ext);
    }
    return std::string(cutUtf8(clean, maxNameBytes));
}

}  // namespace pontil

#include "Pontil/comms/Avatar.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <vector>

namespace pontil::Avatar {

namespace {

// The system colours on a light and a dark appearance.
struct PaletteEntry {
    uint32_t light;
    uint32_t dark;
};
constexpr std::array<PaletteEntry, 8> kPalette{{
    {0x007AFF, 0x0A84FF},  // blue
    {0xAF52DE, 0xBF5AF2},  // purple
    {0xFF2D55, 0xFF375F},  // pink
    {0xFF9500, 0xFF9F0A},  // orange
    {0x30B0C7, 0x40C8E0},  // teal
    {0x5856D6, 0x5E5CE6},  // indigo
    {0x34C759, 0x30D158},  // green
    {0xFF3B30, 0xFF453A},  // red
}};

// The gradient's foot: the same hue, a fifth darker.
Rgba shaded(Rgba c) {
    auto dim = [](uint8_t v) { return uint8_t(v * 4 / 5); };
    return {dim(c.red), dim(c.green), dim(c.blue), c.opacity};
}

// The first grapheme cluster of a piece of text.
icu::UnicodeString firstCharacter(const icu::UnicodeString& piece) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return piece.tempSubString(0, piece.moveIndex32(0, 1));
    clusters->setText(piece);
    int32_t end = clusters->next();
    return piece.tempSubString(0, end == icu::BreakIterator::DONE ? piece.length() : end);
}

}  // namespace

Color color(std::string_view name) {
    uint64_t h = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const int32_t length = int32_t(name.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) c = 0xFFFD;
        h = h * 31 + uint64_t(c);
    }
    return Color(h % 8);
}

Tint tint(Color color, bool dark) {
    const auto& entry = kPalette[size_t(color)];
    const Rgba top = Rgba::fromHex(dark ? entry.dark : entry.light);
    return {top, shaded(top)};
}

std::string initials(std::string_view name) {
    icu::UnicodeString kept;
    int taken = 0;
    size_t start = 0;
    while (start <= name.size() && taken < 2) {
        size_t space = name.find(' ', start);
        if (space == std::string_view::npos) space = name.size();
        std::string_view piece = name.substr(start, space - start);
        start = space + 1;
        if (piece.empty()) continue;
        const auto text =
            icu::UnicodeString::fromUTF8(icu::StringPiece(piece.data(), int32_t(piece.size())));
        icu::UnicodeString first = firstCharacter(text);
        if (first.isEmpty() || !u_isalpha(first.char32At(0))) continue;
        kept += first;
        ++taken;
    }
    if (taken == 0) return "#";
    kept.toUpper(icu::Locale::getRoot());
    std::string out;
    kept.toUTF8String(out);
    return out;
}

}  // namespace pontil::Avatar

#include "PontilKit/base/TextTools.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <limits>
#include <memory>

namespace pontil::text {

namespace {

bool isAsciiSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Length of the Unicode white space or line-break character that starts at
// `s` (UTF-8), or 0 when it is none.
size_t leadingUnicodeSpace(std::string_view s) {
    if (s.empty()) return 0;
    auto c = static_cast<unsigned char>(s[0]);
    if (isAsciiSpace(c)) return 1;
    if (s.size() >= 2 && c == 0xC2) {
        auto d = static_cast<unsigned char>(s[1]);
        if (d == 0x85 || d == 0xA0) return 2;  // NEL, NO-BREAK SPACE
    }
    if (s.size() >= 3) {
        auto d = static_cast<unsigned char>(s[1]);
        auto e = static_cast<unsigned char>(s[2]);
        if (c == 0xE1 && d == 0x9A && e == 0x80) return 3;  // U+1680
        if (c == 0xE2 && d == 0x80 && (e <= 0x8A || e == 0xA8 || e == 0xA9 || e == 0xAF))
            return 3;                                       // U+2000..200A, U+2028, U+2029, U+202F
        if (c == 0xE2 && d == 0x81 && e == 0x9F) return 3;  // U+205F
        if (c == 0xE3 && d == 0x80 && e == 0x80) return 3;  // U+3000
    }
    return 0;
}

size_t trailingUnicodeSpace(std::string_view s) {
    if (s.empty()) return 0;
    if (isAsciiSpace(static_cast<unsigned char>(s.back()))) return 1;
    for (size_t n = 2; n <= 3 && n <= s.size(); ++n) {
        if (leadingUnicodeSpace(s.substr(s.size() - n)) == n) return n;
    }
    return 0;
}

}  // namespace

std::string_view trimWhitespace(std::string_view s) {
    while (size_t n = leadingUnicodeSpace(s)) s.remove_prefix(n);
    while (size_t n = trailingUnicodeSpace(s)) s.remove_suffix(n);
    return s;
}

std::string_view trimSpacesAndTabs(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string asciiLowercased(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string lowercased(std::string_view s) {
    auto text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    text.toLower(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string firstCharacters(const std::string& s, size_t count) {
    auto unicode = icu::UnicodeString::fromUTF8(s);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaker(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return s;
    breaker->setText(unicode);
    int32_t end = breaker->first();
    for (size_t kept = 0; kept < count; ++kept) {
        int32_t next = breaker->next();
        if (next == icu::BreakIterator::DONE) break;
        end = next;
    }
    std::string out;
    unicode.tempSubString(0, end).toUTF8String(out);
    return out;
}

std::optional<size_t> characterCount(std::string_view s, size_t limit) {
    thread_local std::unique_ptr<icu::BreakIterator> breaker = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_FAILURE(status) ? nullptr : std::move(it);
    }();
    if (!breaker) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, s.data(), int64_t(s.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    breaker->setText(text, status);
    size_t count = 0;
    if (U_SUCCESS(status)) {
        breaker->first();
        while (count <= limit && breaker->next() != icu::BreakIterator::DONE) ++count;
    }
    breaker->setText(icu::UnicodeString());  // drop the reference to `text`
    utext_close(text);
    if (U_FAILURE(status)) return std::nullopt;
    return count;
}

std::string asciiUppercased(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && asciiLowercased(a) == asciiLowercased(b);
}

std::vector<std::string_view> splitLines(std::string_view s, std::string& storage) {
    storage.clear();
    storage.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        storage.push_back(s[i]);
    }
    return splitKeepingEmpty(storage, '\n');
}

std::vector<std::string_view> splitKeepingEmpty(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t at = s.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

std::vector<std::string_view> splitDroppingEmpty(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    for (auto part : splitKeepingEmpty(s, separator)) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::optional<std::vector<uint8_t>> strictBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    const size_t digits = text.size() - padding;
    for (size_t i = 0; i < digits; ++i) {
        int digit = base64Digit(text[i]);
        if (digit < 0) return std::nullopt;
        bits = (bits << 6) | uint32_t(digit);
        if (i % 4 == 3) {
            out.push_back(uint8_t(bits >> 16));
            out.push_back(uint8_t(bits >> 8));
            out.push_back(uint8_t(bits));
            bits = 0;
        }
    }
    if (padding == 2) out.push_back(uint8_t(bits >> 4));
    if (padding == 1) {
        out.push_back(uint8_t(bits >> 10));
        out.push_back(uint8_t(bits >> 2));
    }
    return out;
}

std::optional<int64_t> parseInt64(std::string_view s, bool allowMinus) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || (allowMinus && s[0] == '-'))) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    // Accumulate as a negative number so INT64_MIN fits.
    int64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        int digit = c - '0';
        if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    if (value == std::numeric_limits<int64_t>::min()) return std::nullopt;
    return -value;
}

std::string repairedUtf8(std::string_view s) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        }
        // Take the longest valid prefix of the sequence; an invalid one
        // becomes a single replacement character.
        size_t valid = length == 0 ? 0 : 1;
        for (size_t k = 1; k < length && i + k < s.size(); ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            unsigned char lo = k == 1 ? low : 0x80;
            unsigned char hi = k == 1 ? high : 0xBF;
            if (d < lo || d > hi) break;
            ++valid;
        }
        if (length != 0 && valid == length) {
            out.append(s.substr(i, length));
            i += length;
        } else {
            out.append(replacement);
            i += valid == 0 ? 1 : valid;
        }
    }
    return out;
}

std::string withoutXmlForbiddenControls(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') continue;
        out.push_back(c);
    }
    return out;
}

}  // namespace pontil::text

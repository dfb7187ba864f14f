#include "PontilKit/messages/OneTimeCode.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace pontil::OneTimeCode {

namespace {

// Matched anywhere in the lower-cased message, also inside other words;
// "verif" and "authenticat" are stems.
constexpr std::array<std::u16string_view, 20> kTriggers{
    u"code",     u"otp",         u"verif",    u"passcode", u"password",    u"pin",    u"2fa",
    u"one-time", u"one time",    u"security", u"sign in",  u"sign-in",     u"signin", u"log in",
    u"login",    u"authenticat", u"confirm",  u"token",    u"c\u00f3digo", u"codigo"};

struct Patterns {
    std::unique_ptr<icu::RegexPattern> splitDigits;
    std::unique_ptr<icu::RegexPattern> digits;
    std::unique_ptr<icu::RegexPattern> afterCode;
};

std::unique_ptr<icu::RegexPattern> compile(const char16_t* source) {
    UParseError where;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(icu::UnicodeString(source), 0, where, status));
    if (U_FAILURE(status) || !pattern) {
        // The patterns are constants: failing here is a programming error.
        std::fprintf(stderr, "one-time code pattern does not compile: %s\n", u_errorName(status));
        std::abort();
    }
    return pattern;
}

const Patterns& patterns() {
    static const Patterns compiled{
        compile(u"(?<![\\w+\\-])(\\d{3})[ \\-](\\d{3})(?![\\w\\-]|[ \\-]\\d)"),
        compile(u"(?<![\\w+])(\\d{4,8})(?!\\w)"),
        compile(u"(?i:code)(?:\\s+is)?\\s*[:\\-]?\\s*([A-Za-z0-9]{4,10})\\b"),
    };
    return compiled;
}

struct Candidate {
    icu::UnicodeString code;
    int32_t index;
    int32_t length;
};

// Offsets of every occurrence, overlapping ones included, by exact
// comparison of UTF-16 units.
void positions(std::u16string_view word, const icu::UnicodeString& lowered,
               std::vector<int32_t>& out) {
    const int32_t n = static_cast<int32_t>(word.size());
    for (int32_t at = lowered.indexOf(word.data(), n, 0); at >= 0;
         at = lowered.indexOf(word.data(), n, at + 1))
        out.push_back(at);
}

bool isNumeric(UChar32 c) {
    return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool isLetter(UChar32 c) {
    return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0;
}
bool isWhite(UChar32 c) {
    return u_isUWhiteSpace(c) != 0;
}

template <typename Each>
void eachMatch(const icu::RegexPattern& pattern, const icu::UnicodeString& message, Each each) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(message, status));
    if (U_FAILURE(status)) return;
    while (matcher->find(status) && U_SUCCESS(status)) each(*matcher);
}

std::vector<Candidate> candidates(const icu::UnicodeString& message) {
    std::vector<Candidate> out;
    const Patterns& p = patterns();
    eachMatch(*p.splitDigits, message, [&](icu::RegexMatcher& m) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t start = m.start(status), end = m.end(status);
        icu::UnicodeString code = m.group(1, status);
        code.append(m.group(2, status));
        if (U_SUCCESS(status)) out.push_back(Candidate{code, start, end - start});
    });
    eachMatch(*p.digits, message, [&](icu::RegexMatcher& m) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t start = m.start(status), end = m.end(status);
        if (U_SUCCESS(status)) out.push_back(Candidate{m.group(status), start, end - start});
    });
    eachMatch(*p.afterCode, message, [&](icu::RegexMatcher& m) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t start = m.start(1, status), end = m.end(1, status);
        icu::UnicodeString code = m.group(1, status);
        if (U_FAILURE(status)) return;
        bool numeric = false, letter = false;
        for (int32_t i = 0; i < code.length();) {
            const UChar32 c = code.char32At(i);
            numeric |= isNumeric(c);
            letter |= isLetter(c);
            i += U16_LENGTH(c);
        }
        if (numeric && letter) out.push_back(Candidate{code, start, end - start});
    });
    return out;
}

bool looksLikeSomethingElse(const icu::UnicodeString& message, const Candidate& c) {
    // The text before, trimmed of white space and line breaks at both ends.
    int32_t from = 0, to = c.index;
    while (from < to && isWhite(message.char32At(from))) from = message.moveIndex32(from, 1);
    while (to > from) {
        const int32_t previous = message.moveIndex32(to, -1);
        if (!isWhite(message.char32At(previous))) break;
        to = previous;
    }
    if (to > from) {
        const UChar32 last = message.char32At(message.moveIndex32(to, -1));
        if (icu::UnicodeString(u"+$\u20ac\u00a3\u00a5\u20a6#").indexOf(last) >= 0) return true;
        icu::UnicodeString before(message, from, to - from);
        before.toUpper(icu::Locale::getRoot());
        if (before.endsWith(icu::UnicodeString(u"NGN")) ||
            before.endsWith(icu::UnicodeString(u"USD")))
            return true;
    }

    static const icu::UnicodeString separators(u".,:/-");
    const auto unitAt = [&message](int32_t k) -> std::optional<char16_t> {
        if (k < 0 || k >= message.length()) return std::nullopt;
        return message.charAt(k);
    };
    // The candidate continues a number, time or date to its left.
    auto left = unitAt(c.index - 1), leftOfLeft = unitAt(c.index - 2);
    if (left && separators.indexOf(*left) >= 0 && leftOfLeft && isNumeric(*leftOfLeft)) return true;

    // ... or to its right.
    const int32_t after = c.index + c.length;
    if (after < message.length()) {
        const UChar32 first = message.char32At(after);
        const int32_t second = message.moveIndex32(after, 1);
        if (separators.indexOf(first) >= 0 && second < message.length() &&
            isNumeric(message.char32At(second)))
            return true;
        return first == u'%';
    }
    return false;
}

}  // namespace

std::optional<std::string> find(std::string_view title, std::string_view text) {
    icu::UnicodeString message = icu::UnicodeString::fromUTF8(
        icu::StringPiece(title.data(), static_cast<int32_t>(title.size())));
    message.append(u'\n');
    message.append(icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))));

    icu::UnicodeString lowered(message);
    lowered.toLower(icu::Locale::getRoot());
    std::vector<int32_t> pool;
    for (std::u16string_view word : kTriggers) positions(word, lowered, pool);
    if (pool.empty()) return std::nullopt;

    const Candidate* best = nullptr;
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    const std::vector<Candidate> found = candidates(message);
    for (const Candidate& c : found) {
        if (looksLikeSomethingElse(message, c)) continue;
        int64_t distance = std::numeric_limits<int64_t>::max();
        for (int32_t offset : pool)
            distance = std::min<int64_t>(distance, std::abs(int64_t{c.index} - offset));
        // Strictly smaller: the earlier candidate wins a tie.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = &c;
        }
    }
    if (!best) return std::nullopt;
    std::string out;
    best->code.toUTF8String(out);
    return out;
}

}  // namespace pontil::OneTimeCode

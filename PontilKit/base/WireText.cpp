#include "PontilKit/base/WireText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <climits>

#include "PontilKit/base/TextTools.h"

namespace pontil::WireText {

namespace {

bool isBlankCodePoint(UChar32 c) {
    return c == '\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR);
}

}  // namespace

std::string trimBlanks(std::string_view s) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t length = static_cast<int32_t>(s.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (!isBlankCodePoint(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (!isBlankCodePoint(c)) break;
        end = previous;
    }
    return std::string(s.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

bool isBlank(std::string_view s) {
    return trimBlanks(s).empty();
}

std::optional<int64_t> decimalInteger(std::string_view v) {
    return text::parseInt64(v);
}

}  // namespace pontil::WireText

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pontil {

// Small text helpers shared by the kit's readers of network text.
namespace text {

// Trims white space and line breaks at both ends: ASCII white space and the
// Unicode space and line-separator characters (UTF-8 encoded).
std::string_view trimWhitespace(std::string_view s);
// Trims only spaces and horizontal tabs at both ends.
std::string_view trimSpacesAndTabs(std::string_view s);

std::string asciiLowercased(std::string_view s);
// Full Unicode lower case of UTF-8 text (root locale), for orderings that
// ignore case in any script; invalid sequences become U+FFFD.
std::string lowercased(std::string_view s);
std::string asciiUppercased(std::string_view s);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Turns every CR LF pair into a single LF, then splits at LF, keeping empty
// lines. The views point into `storage`, which the caller keeps alive.
std::vector<std::string_view> splitLines(std::string_view s, std::string& storage);

// Splits at `separator`, keeping empty parts.
std::vector<std::string_view> splitKeepingEmpty(std::string_view s, char separator);
// Splits at `separator`, dropping empty parts.
std::vector<std::string_view> splitDroppingEmpty(std::string_view s, char separator);

// A decimal integer: optional sign, then one or more digits, nothing else.
// Gives nothing when the text does not fit a signed 64-bit number.
std::optional<int64_t> parseInt64(std::string_view s, bool allowMinus = true);

// Standard Base64 with its padding and nothing else: no line breaks, no
// white space, no other alphabet. Nothing when the text is not exactly that.
std::optional<std::vector<uint8_t>> strictBase64(std::string_view text);
// The value of one standard Base64 digit; -1 for any other character.
int base64Digit(char c);

// The user-perceived characters (extended grapheme clusters) of UTF-8 text,
// counted up to `limit` + 1 at most, so a huge text costs no more than its
// first characters. Nothing when the text cannot be read as UTF-8.
std::optional<size_t> characterCount(std::string_view s, size_t limit);

// The first `count` user-perceived characters of UTF-8 text, so no character
// and no UTF-8 sequence is cut; the whole text when ICU cannot split it.
std::string firstCharacters(const std::string& s, size_t count);

// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string repairedUtf8(std::string_view s);

// Removes the C0 control characters that XML 1.0 forbids (all but tab, LF
// and CR), so strict XML readers accept the text.
std::string withoutXmlForbiddenControls(std::string_view s);

}  // namespace text
}  // namespace pontil

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pontil {

// Text rules shared by the feature packet readers.
namespace WireText {

// Removes space separators (every Unicode Zs character) and tabs from both
// ends; line breaks stay.
std::string trimBlanks(std::string_view s);

// True when nothing but space separators and tabs is left after trimming.
bool isBlank(std::string_view s);

// A signed 64-bit decimal written as text: one optional leading "+" or "-",
// then one or more ASCII digits and nothing else; overflow gives nothing.
std::optional<int64_t> decimalInteger(std::string_view s);

}  // namespace WireText

}  // namespace pontil

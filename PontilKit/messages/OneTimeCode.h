#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pontil {

// Finds the sign-in or verification code in a message, or decides that there
// is none: the message must hold a trigger word, and the code is the
// number-like part nearest to one that does not look like a price, amount,
// time, date, phone number or percentage.
namespace OneTimeCode {

std::optional<std::string> find(std::string_view title, std::string_view text);

}  // namespace OneTimeCode

}  // namespace pontil

#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pontil {

// The closed vocabulary of physical key names carried by remote input,
// spelled as the W3C UI Events KeyboardEvent `code` values. Names compare
// exactly, letter case included. Each list is built once, on first use.
namespace KeyCodes {

using NameSet = std::set<std::string, std::less<>>;

const std::vector<std::string>& letters();       // "KeyA" ... "KeyZ"
const std::vector<std::string>& digits();        // "Digit0" ... "Digit9"
const std::vector<std::string>& functionKeys();  // "F1" ... "F12"
const std::vector<std::string>& numpad();        // 16
const NameSet& modifiers();                      // 8
const std::vector<std::string>& others();        // 29
const std::vector<std::string>& media();         // 6
const NameSet& all();                            // the union: 107

// Exchanges Control and Meta on either side; every other name comes back
// unchanged. Used when the controlling side is a Windows computer.
std::string swappingControlAndMeta(std::string_view name);

}  // namespace KeyCodes

}  // namespace pontil

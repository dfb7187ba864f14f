#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pontil {

// The key names that travel in remote input (web KeyboardEvent.code names,
// "KeyA", "ShiftLeft") against this computer's X key codes. The codes are
// the kernel's evdev codes plus 8, as every X server with the evdev or
// libinput driver numbers them, so the table does not depend on the keyboard
// layout. Both tables are built once, on first use, and read from any thread.
namespace MacKeys {

using CodeTable = std::map<std::string, int, std::less<>>;
using NameTable = std::map<int, std::string>;

// 100 names to their key codes.
const CodeTable& codes();
// The inverse of codes(); should two names share a code, the first stays.
const NameTable& names();

// The key code of a name; none for names without a key here.
std::optional<int> code(std::string_view name);
// The name of a key code; none for keys outside the table (the Fn key, F13
// and above, the media keys, the menu key).
std::optional<std::string> name(int64_t code);
// The X modifier mask of a modifier key name (Shift, Control, Alt as Mod1,
// Meta as Mod4, Caps Lock as Lock); none for every other name.
std::optional<uint32_t> flag(std::string_view name);
// The XF86 keysym of a media key name; none for every other name.
std::optional<uint32_t> mediaKey(std::string_view name);

}  // namespace MacKeys

}  // namespace pontil

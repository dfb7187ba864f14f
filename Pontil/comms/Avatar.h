#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "Pontil/ui/Rgba.h"

namespace pontil {

// The round badge of a contact without a photo: the initials of the name on
// a colour that the name alone decides, the same on every run and machine.
// Plain functions; any thread.
namespace Avatar {

// The palette, in the order the name's hash picks from.
enum class Color : uint8_t { blue, purple, pink, orange, teal, indigo, green, red };

// Fixed light and dark values of a palette colour; `bottom` is the shade
// the gradient ends in.
struct Tint {
    Rgba top;
    Rgba bottom;
    friend bool operator==(const Tint&, const Tint&) = default;
};

// h = h * 31 + scalar over the name's Unicode scalars (wrapping 64-bit),
// then h mod 8; invalid UTF-8 counts as U+FFFD. Empty gives blue.
Color color(std::string_view name);
// The colour's value on a light or a dark appearance.
Tint tint(Color color, bool dark);
// The first letters of the first two space-separated pieces that begin with
// a letter, upper-cased; "#" when no piece does.
std::string initials(std::string_view name);

}  // namespace Avatar

}  // namespace pontil

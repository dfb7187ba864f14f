#pragma once

#include <array>
#include <span>
#include <string_view>

namespace pontil {

// One drawing operation of a built-in icon outline, in grid units:
// 'M' move (x, y), 'L' line (x, y), 'C' cubic (c1x, c1y, c2x, c2y, x, y), 'Z' close.
struct LucideOp {
    char op;
    double v[6];
};

struct LucideOutline {
    std::string_view name;
    std::span<const LucideOp> ops;
};

// Generated from the Lucide drawings by Pontil/ui/tools/lucide_outlines.py,
// in the order of Lucide::allCases().
extern const std::array<LucideOutline, 79> lucideOutlines;

}  // namespace pontil

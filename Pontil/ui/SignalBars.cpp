#include "Pontil/ui/SignalBars.h"

#include <algorithm>

namespace pontil {

int SignalBars::litCount(int64_t strength) {
    return int(std::clamp<int64_t>(strength, 0, kBars));
}

std::string SignalBars::label(int64_t strength, std::string_view generation) {
    // No signal says nothing of the network, even a known one.
    if (strength < 1) return "No signal";
    std::string bars = std::to_string(strength) + " of " + std::to_string(kBars) + " bars";
    if (generation.empty()) return bars;
    return std::string(generation) + ", " + bars;
}

}  // namespace pontil

#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pontil {

// What a battery ring shows for a charge in percent (none when unknown):
// how much of the ring is filled, in which colour, the text in its middle
// and the one label the whole ring is read by. Plain values; any thread.
class BatteryRing {
  public:
    enum class Level { ok, warn };

    // 0 for an unknown charge or one at most 0, 1 above 100.
    static double fraction(std::optional<int64_t> charge);
    // Warn only for a known charge of at most 15 while not charging; a
    // charging device is never a warning, and neither is an unknown charge.
    static Level level(std::optional<int64_t> charge, bool isCharging);
    // The number itself, not clamped, and a percent sign; an en dash for an
    // unknown charge.
    static std::string text(std::optional<int64_t> charge);
    static std::string label(std::optional<int64_t> charge, bool isCharging);

    static constexpr int64_t kWarnAtOrBelow = 15;
    static constexpr double kLineWidth = 4;
};

}  // namespace pontil

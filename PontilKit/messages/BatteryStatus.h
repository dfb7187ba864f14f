#pragma once

#include <cstdint>
#include <optional>

#include "PontilKit/base/NetworkPacket.h"

namespace pontil {

// One battery report of "kdeconnect.battery".
struct BatteryStatus {
    int64_t charge = 0;  // percent, as reported (not range-checked)
    bool isCharging = false;
    bool isLow = false;

    // A battery that is not charging is low at this charge or below.
    static constexpr int64_t lowLevel = 15;

    // This computer's own report: low when not charging and at most lowLevel.
    static BatteryStatus of(int64_t charge, bool isCharging) {
        return BatteryStatus{charge, isCharging, !isCharging && charge <= lowLevel};
    }
    // Needs an integral "currentCharge"; the flags default to false.
    static std::optional<BatteryStatus> fromPacket(const NetworkPacket& packet);
    NetworkPacket toPacket() const;
    static NetworkPacket request();

    friend bool operator==(const BatteryStatus&, const BatteryStatus&) = default;
};

}  // namespace pontil

#pragma once

#include <filesystem>
#include <optional>

#include "PontilKit/messages/BatteryStatus.h"

namespace pontil {

// This computer's internal battery, read from the kernel's power-supply
// class (/sys/class/power_supply, or another root holding the same tree).
// Holds only its root: any thread, reads the files at every call.
class SystemBattery {
  public:
    static constexpr const char* kRoot = "/sys/class/power_supply";

    explicit SystemBattery(std::filesystem::path root = kRoot) : root_(std::move(root)) {}

    // The battery now, or nothing when the computer has no usable internal
    // battery (a desktop). The first supply in name order of type "Battery"
    // whose scope is not "Device" (a mouse's or a headset's) decides: its
    // energy, else its charge, else its capacity in percent; a battery
    // whose full reading is 0 is skipped. On mains when a "Mains" or "USB"
    // supply is online; when there is no such supply, when the battery is
    // not discharging.
    std::optional<BatteryStatus> current() const;

    const std::filesystem::path& root() const { return root_; }

  private:
    std::filesystem::path root_;
};

}  // namespace pontil

#pragma once
// A power-supply class tree in a test folder, laid out as the kernel's
// /sys/class/power_supply: one folder per supply, one file per attribute.

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace pontil::test {

using SupplyAttributes = std::map<std::string, std::string>;

// Writes (or rewrites) a supply's attributes, each file ending in a newline
// as sysfs has it.
inline void writeSupply(const std::filesystem::path& root, const std::string& name,
                        const SupplyAttributes& attributes) {
    auto folder = root / name;
    std::filesystem::create_directories(folder);
    for (const auto& [key, value] : attributes) std::ofstream(folder / key) << value << "\n";
}

// A laptop's supplies: an adapter and a battery at `percent` of its energy.
inline void writeLaptop(const std::filesystem::path& root, int percent, bool plugged) {
    writeSupply(root, "AC", {{"type", "Mains"}, {"online", plugged ? "1" : "0"}});
    writeSupply(root, "BAT0",
                {{"type", "Battery"},
                 {"scope", "System"},
                 {"status", plugged ? "Charging" : "Discharging"},
                 {"energy_now", std::to_string(percent * 500000)},
                 {"energy_full", "50000000"}});
}

}  // namespace pontil::test

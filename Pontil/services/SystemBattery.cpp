#include "Pontil/services/SystemBattery.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "PontilKit/base/BoundedFile.h"

namespace pontil {

namespace {

// The first line of a supply's attribute file, without its line end;
// nothing when the file is missing or unreadable. sysfs sizes each file as
// a memory page, up to 64 KiB.
std::optional<std::string> supplyAttribute(const std::filesystem::path& supply, const char* name) {
    auto text = BoundedFile::readText(supply / name, 64 * 1024);
    if (!text) return std::nullopt;
    std::string line = text->substr(0, text->find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

std::optional<int64_t> supplyNumber(const std::filesystem::path& supply, const char* name) {
    auto text = supplyAttribute(supply, name);
    if (!text) return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

// How full the battery is, in percent (truncated, not capped); nothing
// when it gives no reading or a full reading of 0 or less.
std::optional<int64_t> batteryPercent(const std::filesystem::path& supply) {
    for (auto [now, full] :
         {std::pair{"energy_now", "energy_full"}, std::pair{"charge_now", "charge_full"}}) {
        auto current = supplyNumber(supply, now), most = supplyNumber(supply, full);
        if (!current || !most) continue;
        if (*most <= 0 || *current < 0) return std::nullopt;
        return *current * 100 / *most;
    }
    auto capacity = supplyNumber(supply, "capacity");
    if (!capacity || *capacity < 0) return std::nullopt;
    return *capacity;
}

}  // namespace

std::optional<BatteryStatus> SystemBattery::current() const {
    std::vector<std::filesystem::path> supplies;
    std::error_code error;
    for (std::filesystem::directory_iterator it(root_, error), end; !error && it != end;
         it.increment(error))
        supplies.push_back(it->path());
    std::sort(supplies.begin(), supplies.end());

    std::optional<int64_t> percent;
    std::filesystem::path battery;
    bool anyMains = false, online = false;
    for (const auto& supply : supplies) {
        auto type = supplyAttribute(supply, "type");
        if (type == "Mains" || type == "USB") {
            anyMains = true;
            online = online || supplyNumber(supply, "online") == 1;
            continue;
        }
        if (percent || type != "Battery" || supplyAttribute(supply, "scope") == "Device") continue;
        if ((percent = batteryPercent(supply))) battery = supply;
    }
    if (!percent) return std::nullopt;
    bool onMains = anyMains ? online : supplyAttribute(battery, "status") != "Discharging";
    return BatteryStatus::of(std::min<int64_t>(*percent, 100), onMains);
}

}  // namespace pontil

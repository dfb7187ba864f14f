// This computer's battery read from power-supply trees laid out as the
// kernel's.
#include <gtest/gtest.h>

#include "Pontil/services/SystemBattery.h"
#include "tests/services/PowerSupplyTree.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

using test::SupplyAttributes;

struct TreeCase {
    const char* name;
    std::vector<std::pair<std::string, SupplyAttributes>> supplies;
    std::optional<BatteryStatus> expected;
};

// Test names and failures name the case, not its bytes.
void PrintTo(const TreeCase& c, std::ostream* out) {
    *out << c.name;
}

SupplyAttributes battery(const char* now, const char* full, const char* status = "Discharging") {
    return {{"type", "Battery"}, {"status", status}, {"energy_now", now}, {"energy_full", full}};
}

const SupplyAttributes kPlugged = {{"type", "Mains"}, {"online", "1"}};
const SupplyAttributes kUnplugged = {{"type", "Mains"}, {"online", "0"}};

class SystemBatteryTrees : public ::testing::TestWithParam<TreeCase> {};

TEST_P(SystemBatteryTrees, ReadsTheInternalBattery) {
    test::TempFolder folder;
    auto root = folder.path() / "power_supply";
    std::filesystem::create_directories(root);
    for (const auto& [name, attributes] : GetParam().supplies)
        test::writeSupply(root, name, attributes);
    EXPECT_EQ(SystemBattery(root).current(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    SystemBattery, SystemBatteryTrees,
    ::testing::Values(
        TreeCase{"laptopFullOnMains",
                 {{"AC", kPlugged}, {"BAT0", battery("50000000", "50000000", "Full")}},
                 BatteryStatus{100, true, false}},
        TreeCase{"laptopUnplugged",
                 {{"AC", kUnplugged}, {"BAT0", battery("50000000", "50000000")}},
                 BatteryStatus{100, false, false}},
        // The adapter decides over the battery's own word.
        TreeCase{"adapterOfflineWhileBatterySaysCharging",
                 {{"AC", kUnplugged}, {"BAT0", battery("20", "100", "Charging")}},
                 BatteryStatus{20, false, false}},
        TreeCase{"usbSupplyOnline",
                 {{"ucsi-source-psy-1", {{"type", "USB"}, {"online", "1"}}},
                  {"BAT0", battery("20", "100")}},
                 BatteryStatus{20, true, false}},
        // Without an adapter the battery's status tells.
        TreeCase{"noAdapterDischarging",
                 {{"BAT0", battery("30", "100")}},
                 BatteryStatus{30, false, false}},
        TreeCase{"noAdapterNotCharging",
                 {{"BAT0", battery("30", "100", "Not charging")}},
                 BatteryStatus{30, true, false}},
        TreeCase{"maxZero", {{"AC", kPlugged}, {"BAT0", battery("10", "0")}}, std::nullopt},
        TreeCase{"upsOnly",
                 {{"ups", {{"type", "UPS"}, {"capacity", "80"}, {"status", "Discharging"}}}},
                 std::nullopt},
        TreeCase{"desktopNothing", {{"AC", kPlugged}}, std::nullopt},
        TreeCase{"aboveMaxGives100",
                 {{"AC", kPlugged}, {"BAT0", battery("60", "50")}},
                 BatteryStatus{100, true, false}},
        TreeCase{"mouseBatteryIgnored",
                 {{"hidpp_battery_0",
                   {{"type", "Battery"},
                    {"scope", "Device"},
                    {"capacity", "5"},
                    {"status", "Discharging"}}}},
                 std::nullopt},
        TreeCase{"mouseBeforeLaptopBattery",
                 {{"AC", kUnplugged},
                  {"BAT1", battery("70", "100")},
                  {"a_mouse", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "5"}}}},
                 BatteryStatus{70, false, false}},
        TreeCase{
            "twoBatteriesFirstByName",
            {{"AC", kUnplugged}, {"BAT1", battery("90", "100")}, {"BAT0", battery("40", "100")}},
            BatteryStatus{40, false, false}},
        TreeCase{"firstBatteryUnusableSecondDecides",
                 {{"AC", kUnplugged}, {"BAT0", battery("10", "0")}, {"BAT1", battery("55", "100")}},
                 BatteryStatus{55, false, false}},
        TreeCase{"chargeFiles",
                 {{"AC", kUnplugged},
                  {"BAT0", {{"type", "Battery"}, {"charge_now", "1999"}, {"charge_full", "4000"}}}},
                 BatteryStatus{49, false, false}},
        TreeCase{"capacityOnly",
                 {{"AC", kPlugged}, {"BAT0", {{"type", "Battery"}, {"capacity", "63"}}}},
                 BatteryStatus{63, true, false}},
        TreeCase{"lowAt15OnBattery",
                 {{"AC", kUnplugged}, {"BAT0", battery("15", "100")}},
                 BatteryStatus{15, false, true}},
        TreeCase{"notLowAt16",
                 {{"AC", kUnplugged}, {"BAT0", battery("16", "100")}},
                 BatteryStatus{16, false, false}},
        TreeCase{"notLowAt15OnMains",
                 {{"AC", kPlugged}, {"BAT0", battery("15", "100")}},
                 BatteryStatus{15, true, false}},
        // Truncated, not rounded: 15.9 % is still low.
        TreeCase{"truncatedPercent",
                 {{"AC", kUnplugged}, {"BAT0", battery("159", "1000")}},
                 BatteryStatus{15, false, true}},
        TreeCase{"garbledReading",
                 {{"AC", kPlugged}, {"BAT0", {{"type", "Battery"}, {"capacity", "full"}}}},
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// sysfs gives each attribute file the size of a memory page, 64 KiB on
// some kernels, however short its value.
TEST(SystemBattery, ReadsAttributesSizedAsALargePage) {
    test::TempFolder folder;
    auto root = folder.path() / "power_supply";
    test::writeSupply(root, "AC", kPlugged);
    test::writeSupply(root, "BAT0", {{"type", "Battery"}, {"capacity", "63"}});
    for (const auto& supply : std::filesystem::directory_iterator(root))
        for (const auto& attribute : std::filesystem::directory_iterator(supply))
            std::filesystem::resize_file(attribute, 64 * 1024);
    EXPECT_EQ(SystemBattery(root).current(), (BatteryStatus{63, true, false}));
}

TEST(SystemBattery, AMissingRootIsNoBattery) {
    test::TempFolder folder;
    EXPECT_EQ(SystemBattery(folder.path() / "absent").current(), std::nullopt);
}

}  // namespace
}  // namespace pontil

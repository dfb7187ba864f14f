#include <gtest/gtest.h>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/messages/BatteryStatus.h"

using namespace pontil;

TEST(BatteryStatus, ParsesReports) {
    struct Case {
        const char* what;
        JSONObject body;
        std::optional<BatteryStatus> expected;
    } cases[] = {
        {"full",
         {{"currentCharge", 80}, {"isCharging", true}, {"thresholdEvent", 0}},
         BatteryStatus{80, true, false}},
        {"only charge", {{"currentCharge", 42}}, BatteryStatus{42, false, false}},
        {"integral double", {{"currentCharge", 42.0}}, BatteryStatus{42, false, false}},
        {"fractional charge", {{"currentCharge", 42.5}}, std::nullopt},
        {"string charge", {{"currentCharge", "42"}}, std::nullopt},
        {"no charge", {{"isCharging", true}}, std::nullopt},
        {"threshold 1",
         {{"currentCharge", 5}, {"thresholdEvent", 1}},
         BatteryStatus{5, false, true}},
        {"threshold 1.0",
         {{"currentCharge", 5}, {"thresholdEvent", 1.0}},
         BatteryStatus{5, false, true}},
        {"threshold 2",
         {{"currentCharge", 5}, {"thresholdEvent", 2}},
         BatteryStatus{5, false, false}},
        {"threshold 1.5",
         {{"currentCharge", 5}, {"thresholdEvent", 1.5}},
         BatteryStatus{5, false, false}},
        {"charging as 1",
         {{"currentCharge", 5}, {"isCharging", 1}},
         BatteryStatus{5, false, false}},
        {"out of range kept", {{"currentCharge", 250}}, BatteryStatus{250, false, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BatteryStatus::fromPacket(NetworkPacket(PacketType::battery, c.body)), c.expected)
            << c.what;
    EXPECT_FALSE(BatteryStatus::fromPacket(
        NetworkPacket(PacketType::batteryRequest, {{"currentCharge", 4}})));
}

TEST(BatteryStatus, LowLevelAndBuilders) {
    EXPECT_TRUE(BatteryStatus::of(15, false).isLow);
    EXPECT_FALSE(BatteryStatus::of(16, false).isLow);
    EXPECT_FALSE(BatteryStatus::of(15, true).isLow);
    EXPECT_TRUE(BatteryStatus::of(-3, false).isLow);

    EXPECT_EQ((BatteryStatus{90, true, true}).toPacket().body,
              (JSONObject{{"currentCharge", 90}, {"isCharging", true}, {"thresholdEvent", 1}}));
    BatteryStatus s{33, false, false};
    EXPECT_EQ(BatteryStatus::fromPacket(NetworkPacket::parse(s.toPacket().serialize())), s);
    NetworkPacket r = BatteryStatus::request();
    EXPECT_EQ(r.type, PacketType::batteryRequest);
    EXPECT_EQ(r.body, (JSONObject{{"request", true}}));
}

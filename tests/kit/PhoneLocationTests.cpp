#include <gtest/gtest.h>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/messages/PhoneLocation.h"

using namespace pontil;

TEST(PhoneLocation, ParsesReports) {
    struct Case {
        const char* what;
        JSONObject body;
        std::optional<PhoneLocation> expected;
    } cases[] = {
        {"north pole, date line",
         {{"latitude", 90.0}, {"longitude", 180.0}},
         PhoneLocation{90, 180, 0, 0}},
        {"south pole, west",
         {{"latitude", -90.0}, {"longitude", -180.0}},
         PhoneLocation{-90, -180, 0, 0}},
        {"too far north", {{"latitude", 90.0001}, {"longitude", 0}}, std::nullopt},
        {"too far west", {{"latitude", 0}, {"longitude", -180.5}}, std::nullopt},
        {"string latitude", {{"latitude", "45"}, {"longitude", 0}}, std::nullopt},
        {"string longitude", {{"latitude", 0}, {"longitude", "9"}}, std::nullopt},
        {"missing longitude", {{"latitude", 0}}, std::nullopt},
        {"integer degrees", {{"latitude", 45}, {"longitude", 9}}, PhoneLocation{45.0, 9.0, 0, 0}},
        {"all fields",
         {{"latitude", 1.5}, {"longitude", 2.5}, {"accuracy", 12.5}, {"time", 1700}},
         PhoneLocation{1.5, 2.5, 12.5, 1700}},
        {"fractional time",
         {{"latitude", 1}, {"longitude", 2}, {"time", 1.5}},
         PhoneLocation{1, 2, 0, 0}},
        {"negative accuracy kept",
         {{"latitude", 1}, {"longitude", 2}, {"accuracy", -4}},
         PhoneLocation{1, 2, -4, 0}},
        {"string accuracy",
         {{"latitude", 1}, {"longitude", 2}, {"accuracy", "4"}},
         PhoneLocation{1, 2, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhoneLocation::fromPacket(NetworkPacket(PacketType::location, c.body)),
                  c.expected)
            << c.what;
    EXPECT_FALSE(PhoneLocation::fromPacket(
        NetworkPacket(PacketType::locationRequest, {{"latitude", 1}, {"longitude", 2}})));
}

TEST(PhoneLocation, Builders) {
    PhoneLocation here{48.1, 11.5, 0, 0};
    NetworkPacket p = here.toPacket();
    EXPECT_EQ(p.body.at("time"), JSONValue(0));
    EXPECT_EQ(p.body.at("latitude").kind(), JSONValue::Kind::Double);
    EXPECT_EQ(p.body.at("accuracy").kind(), JSONValue::Kind::Double);
    EXPECT_EQ(PhoneLocation::fromPacket(NetworkPacket::parse(p.serialize())), here);

    for (const NetworkPacket& r : {PhoneLocation::request(), FindMyPhone::request()}) {
        EXPECT_TRUE(r.body.empty());
        EXPECT_FALSE(r.payloadSize);
    }
    EXPECT_EQ(PhoneLocation::request().type, PacketType::locationRequest);
    EXPECT_EQ(FindMyPhone::request().type, PacketType::findMyPhone);
}

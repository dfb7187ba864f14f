#include <gtest/gtest.h>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/messages/ConnectivityReport.h"

namespace connectivity_report_tests {

using namespace pontil;

namespace {

std::optional<ConnectivityReport> parse(JSONObject body) {
    return ConnectivityReport::fromPacket(
        NetworkPacket(PacketType::connectivityReport, std::move(body)));
}

JSONValue member(JSONValue type, JSONValue strength) {
    return JSONObject{{"networkType", std::move(type)}, {"signalStrength", std::move(strength)}};
}

}  // namespace

TEST(ConnectivityReport, MissingOrOddSignalsGiveAnEmptyReport) {
    for (JSONObject body : {JSONObject{}, JSONObject{{"signalStrengths", JSONArray{}}},
                            JSONObject{{"signalStrengths", "x"}}}) {
        auto report = parse(body);
        ASSERT_TRUE(report);
        EXPECT_TRUE(report->signals.empty());
        EXPECT_FALSE(report->best());
    }
    EXPECT_FALSE(ConnectivityReport::fromPacket(
        NetworkPacket(PacketType::connectivityReportRequest, {{"signalStrengths", JSONObject{}}})));
}

TEST(ConnectivityReport, MembersAreClampedOrSkipped) {
    auto report = parse({{"signalStrengths", JSONObject{
                                                 {"high", member("LTE", 7)},
                                                 {"low", member("GSM", -2)},
                                                 {"double", member("5G", 3.0)},
                                                 {"frac", member("LTE", 2.5)},
                                                 {"str", member("LTE", "3")},
                                                 {"nostrength", JSONObject{{"networkType", "LTE"}}},
                                                 {"emptyobj", JSONObject{}},
                                                 {"notobj", 3},
                                                 {"notype", JSONObject{{"signalStrength", 1}}},
                                                 {"numtype", member(5, 2)},
                                             }}});
    ASSERT_TRUE(report);
    std::map<std::string, CellSignal> expected{
        {"high", {"LTE", 4}},       {"low", {"GSM", 0}},         {"double", {"5G", 3}},
        {"notype", {"Unknown", 1}}, {"numtype", {"Unknown", 2}},
    };
    EXPECT_EQ(report->signals, expected);
    EXPECT_EQ(report->signals.at("notype").generation(), "");
}

TEST(ConnectivityReport, Generations) {
    struct Case {
        const char* type;
        const char* generation;
    } cases[] = {{"5G", "5G"},    {"LTE", "4G"},  {"HSPA", "H"}, {"UMTS", "3G"}, {"CDMA2000", "3G"},
                 {"EDGE", "E"},   {"GPRS", "2G"}, {"GSM", "2G"}, {"CDMA", "2G"}, {"iDEN", "2G"},
                 {"Unknown", ""}, {"lte", ""},    {"6G", ""}};
    for (const auto& c : cases)
        EXPECT_EQ((CellSignal{c.type, 1}).generation(), c.generation) << c.type;
}

TEST(ConnectivityReport, BestSignal) {
    struct Case {
        std::map<std::string, CellSignal> signals;
        std::string bestType;
    } cases[] = {
        {{{"1", {"A", 2}}, {"2", {"B", 2}}}, "A"},
        {{{"10", {"A", 2}}, {"2", {"B", 2}}}, "A"},
        {{{"1", {"A", 2}}, {"2", {"B", 3}}}, "B"},
        {{{"é", {"A", 3}}, {"z", {"B", 3}}}, "B"},  // "z" (U+007A) sorts before "é" (U+00E9)
    };
    for (const auto& c : cases) {
        auto best = ConnectivityReport{c.signals}.best();
        ASSERT_TRUE(best);
        EXPECT_EQ(best->networkType, c.bestType);
    }
}

TEST(ConnectivityReport, Builders) {
    EXPECT_EQ(ConnectivityReport{}.toPacket().body,
              (JSONObject{{"signalStrengths", JSONObject{}}}));
    ConnectivityReport strong{{{"1", {"LTE", 9}}}};
    NetworkPacket p = strong.toPacket();
    EXPECT_EQ(p.body.at("signalStrengths"), JSONValue(JSONObject{{"1", member("LTE", 9)}}));
    auto back = ConnectivityReport::fromPacket(NetworkPacket::parse(p.serialize()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->signals.at("1"), (CellSignal{"LTE", 4}));
    NetworkPacket r = ConnectivityReport::request();
    EXPECT_EQ(r.type, PacketType::connectivityReportRequest);
    EXPECT_TRUE(r.body.empty());
}

}  // namespace connectivity_report_tests

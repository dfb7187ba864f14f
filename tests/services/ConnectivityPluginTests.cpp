// The connectivity and location plugins between a computer and a phone as
// running instances: what is kept per device and when the owner is told.
#include <gtest/gtest.h>

#include <atomic>

#include "Pontil/services/ConnectivityPlugin.h"
#include "Pontil/services/LocationPlugin.h"
#include "tests/services/ServicesTestSupport.h"

namespace pontil {
namespace {

NetworkPacket signals(JSONObject strengths) {
    return NetworkPacket(PacketType::connectivityReport,
                         JSONObject{{"signalStrengths", JSONValue(std::move(strengths))}});
}
JSONValue sim(const char* type, int64_t strength) {
    return JSONValue(
        JSONObject{{"networkType", JSONValue(type)}, {"signalStrength", JSONValue(strength)}});
}

NetworkPacket position(JSONObject body) {
    return NetworkPacket(PacketType::location, std::move(body));
}
JSONObject at(double latitude, double longitude, std::optional<int64_t> time,
              std::optional<double> accuracy = 10) {
    JSONObject body{{"latitude", JSONValue(latitude)}, {"longitude", JSONValue(longitude)}};
    if (time) body["time"] = JSONValue(*time);
    if (accuracy) body["accuracy"] = JSONValue(*accuracy);
    return body;
}

class ReportPlugins : public test::ServiceNodes {
  protected:
    void SetUp() override {
        computer = node(test::kDeviceAId, test::certificateA(), DeviceType::laptop);
        phone = node(test::kDeviceBId, test::certificateB(), DeviceType::phone);
        connectivity->onChange = [this] { ++connectivityChanges; };
        location->onChange = [this] { ++locationChanges; };
        computer->route({connectivity, location});
        start(*computer);
        start(*phone);
        std::tie(toPhone, toComputer) = link(*computer, *phone);
        ASSERT_TRUE(toPhone && toComputer);
    }

    void deliver(const NetworkPacket& packet) {
        size_t before = computer->receivedOf(packet.type);
        ASSERT_TRUE(toComputer->send(packet));
        ASSERT_TRUE(test::eventually([&] { return computer->receivedOf(packet.type) > before; }));
    }

    std::optional<ConnectivityReport> reportOfPhone() {
        std::lock_guard guard(connectivity->lock);
        auto found = connectivity->reports.find(phone->id());
        if (found == connectivity->reports.end()) return std::nullopt;
        return found->second;
    }
    std::optional<PhoneLocation> locationOfPhone() {
        std::lock_guard guard(location->lock);
        auto found = location->locations.find(phone->id());
        if (found == location->locations.end()) return std::nullopt;
        return found->second;
    }

    std::shared_ptr<test::Node> computer, phone;
    std::shared_ptr<Device> toPhone, toComputer;
    std::shared_ptr<ConnectivityPlugin> connectivity = std::make_shared<ConnectivityPlugin>();
    std::shared_ptr<LocationPlugin> location = std::make_shared<LocationPlugin>();
    std::atomic<int> connectivityChanges{0}, locationChanges{0};
};

class ConnectivityPluginTest : public ReportPlugins {};
class LocationPluginTest : public ReportPlugins {};

TEST_F(ConnectivityPluginTest, CallsBackOnlyWhenTheReportChanges) {
    struct Step {
        const char* name;
        NetworkPacket packet;
        int changes;  // callbacks so far
    };
    const Step steps[] = {
        {"first report", signals({{"1", sim("LTE", 3)}}), 1},
        {"the same again", signals({{"1", sim("LTE", 3)}}), 1},
        {"another strength", signals({{"1", sim("LTE", 2)}}), 2},
        {"another network type", signals({{"1", sim("5G", 2)}}), 3},
        {"a second subscription", signals({{"1", sim("5G", 2)}, {"2", sim("GSM", 1)}}), 4},
        // No usable entry: an empty report, which differs from one with signals.
        {"no signalStrengths", NetworkPacket(PacketType::connectivityReport), 5},
        {"empty again", signals({}), 5},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        deliver(step.packet);
        EXPECT_EQ(connectivityChanges, step.changes);
        EXPECT_EQ(reportOfPhone(), ConnectivityReport::fromPacket(step.packet));
    }
    EXPECT_EQ(locationChanges, 0);
}

TEST_F(LocationPluginTest, KeepsTheNewestDatedPosition) {
    struct Step {
        const char* name;
        JSONObject body;
        bool parses;  // then the owner is told, kept or not
        PhoneLocation kept;
    };
    const PhoneLocation first{52.5, 13.4, 10, 2000};
    const PhoneLocation same{48.1, 11.6, 5, 2000};
    const Step steps[] = {
        {"first", at(52.5, 13.4, 2000), true, first},
        {"older: ignored", at(40.0, 3.7, 1999), true, first},
        {"equal time replaces", at(48.1, 11.6, 2000, 5), true, same},
        // Undated after dated counts as older.
        {"time 0 after a dated one", at(1.0, 2.0, std::nullopt), true, same},
        {"latitude 91 dropped", at(91.0, 2.0, 3000), false, same},
        {"longitude -181 dropped", at(1.0, -181.0, 3000), false, same},
        {"no accuracy reads 0", at(-33.9, 151.2, 4000, std::nullopt), true,
         PhoneLocation{-33.9, 151.2, 0, 4000}},
    };
    int callbacks = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        deliver(position(step.body));
        callbacks += step.parses;
        EXPECT_EQ(locationChanges, callbacks);
        EXPECT_EQ(locationOfPhone(), step.kept);
    }
    EXPECT_EQ(connectivityChanges, 0);
}

TEST_F(ConnectivityPluginTest, BeingPairedAsksForSignalsWhileLocationAsksNothing) {
    for (const auto& plugin : std::vector<std::shared_ptr<Plugin>>{connectivity, location})
        plugin->onPaired(toPhone);
    size_t pings = phone->receivedOf(PacketType::ping);
    ASSERT_TRUE(toPhone->send(NetworkPacket(PacketType::ping)));
    ASSERT_TRUE(test::eventually([&] { return phone->receivedOf(PacketType::ping) > pings; }));
    auto asked = phone->receivedAll(PacketType::connectivityReportRequest);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].body.empty());
    EXPECT_EQ(phone->receivedOf(PacketType::locationRequest), 0u);
}

}  // namespace
}  // namespace pontil

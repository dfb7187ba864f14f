// The call plugin between two running instances: what the phone reports
// reaches the application with the sending device, or is dropped.
#include <gtest/gtest.h>

#include <mutex>

#include "Pontil/comms/CallPlugin.h"
#include "PontilKit/link/Device.h"
#include "tests/comms/PhoneLinkSupport.h"

namespace pontil {
namespace {

class CallPluginTest : public test::PhoneLink {
  protected:
    void SetUp() override {
        PhoneLink::SetUp();
        plugin.onState = [this](const Call::State& state, const std::shared_ptr<Device>& device) {
            std::lock_guard guard(lock);
            states.emplace_back(state, device);
        };
    }
    // Sends from the phone and hands what arrived to the plugin.
    void report(const NetworkPacket& packet) { plugin.onPacket(fromPhone(packet), onComputer); }

    CallPlugin plugin;
    std::mutex lock;
    std::vector<std::pair<Call::State, std::shared_ptr<Device>>> states;
};

TEST_F(CallPluginTest, ParsedEventsReachTheApplicationWithTheirPhone) {
    struct Case {
        const char* name;
        JSONObject body;
        Call::State state;
    };
    for (const Case& c : {
             Case{"ringing",
                  {{"event", "ringing"}, {"phoneNumber", "555"}, {"contactName", "Ann"}},
                  {CallEvent::ringing, "555", "Ann", std::nullopt, false}},
             Case{"talking",
                  {{"event", "talking"}, {"phoneNumber", "555"}},
                  {CallEvent::talking, "555", std::nullopt, std::nullopt, false}},
             Case{"missed call",
                  {{"event", "missedCall"}, {"phoneNumber", "556"}},
                  {CallEvent::missed, "556", std::nullopt, std::nullopt, false}},
             // A cancelled ringing event is the end of the call, not a call.
             Case{"cancelled ringing",
                  {{"event", "ringing"}, {"phoneNumber", "555"}, {"isCancel", true}},
                  {CallEvent::ringing, "555", std::nullopt, std::nullopt, true}},
         }) {
        states.clear();
        report(NetworkPacket("kdeconnect.telephony", c.body));
        ASSERT_EQ(states.size(), 1u) << c.name;
        EXPECT_EQ(states[0].first, c.state) << c.name;
        EXPECT_EQ(states[0].second, onComputer) << c.name;
        EXPECT_EQ(states[0].second->id(), test::kDeviceBId) << c.name;
    }
}

TEST_F(CallPluginTest, PacketsThatDoNotParseAreDropped) {
    for (const NetworkPacket& packet : {
             NetworkPacket("kdeconnect.telephony", {{"event", "sms"}, {"phoneNumber", "555"}}),
             NetworkPacket("kdeconnect.telephony", {{"phoneNumber", "555"}}),
             NetworkPacket("kdeconnect.sms.messages", {{"event", "ringing"}}),
         }) {
        report(packet);
    }
    EXPECT_TRUE(states.empty());
    plugin.onState = nullptr;  // not set yet: events are dropped
    report(NetworkPacket("kdeconnect.telephony", {{"event", "ringing"}, {"phoneNumber", "5"}}));
}

TEST(CallPlugin, TakesTelephonyOnly) {
    EXPECT_EQ(CallPlugin().incoming(), PacketTypeSet{"kdeconnect.telephony"});
}

}  // namespace
}  // namespace pontil

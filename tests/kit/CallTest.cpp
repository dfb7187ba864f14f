#include <gtest/gtest.h>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/messages/Call.h"

namespace pontil {
namespace {

NetworkPacket telephony(JSONObject body) {
    return NetworkPacket(PacketType::telephony, std::move(body));
}
NetworkPacket callRequest(JSONObject body) {
    return NetworkPacket(PacketType::callRequest, std::move(body));
}

TEST(CallEvent, RawValuesAreExact) {
    EXPECT_EQ(CallEvent(CallEvent::missed).rawValue(), "missedCall");
    for (const char* raw : {"Ringing", "missed", "", "talking "})
        EXPECT_FALSE(CallEvent::fromRawValue(raw)) << raw;
    for (CallEvent::Value v : CallEvent::allCases)
        EXPECT_EQ(CallEvent::fromRawValue(CallEvent(v).rawValue()), CallEvent(v));
}

TEST(Call, EventBuilderWritesOptionalKeysOnlyWhenGiven) {
    NetworkPacket bare = Call::event(CallEvent::talking, "+1 555");
    EXPECT_EQ(bare.type, PacketType::telephony);
    EXPECT_EQ(bare.body, (JSONObject{{"event", "talking"}, {"phoneNumber", "+1 555"}}));
    NetworkPacket full = Call::event(CallEvent::missed, "1", "Ann", "aGk=");
    EXPECT_EQ(full.body, (JSONObject{{"event", "missedCall"},
                                     {"phoneNumber", "1"},
                                     {"contactName", "Ann"},
                                     {"phoneThumbnail", "aGk="}}));
    auto state = Call::state(full);
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, (Call::State{CallEvent::missed, "1", "Ann", "aGk=", false}));
}

TEST(Call, EndedReadsBackAsRingingAndEnded) {
    auto state = Call::state(Call::ended("+44 20"));
    ASSERT_TRUE(state);
    EXPECT_EQ(*state,
              (Call::State{CallEvent::ringing, "+44 20", std::nullopt, std::nullopt, true}));
}

TEST(Call, StateReading) {
    struct Case {
        const char* name;
        JSONObject body;
        std::optional<Call::State> expected;
    };
    const Case cases[] = {
        {"capital event", {{"event", "Ringing"}, {"phoneNumber", "1"}}, std::nullopt},
        {"missed spelled short", {{"event", "missed"}, {"phoneNumber", "1"}}, std::nullopt},
        {"event not a string", {{"event", 1}}, std::nullopt},
        {"no event", {{"phoneNumber", "1"}}, std::nullopt},
        {"isCancel as string",
         {{"event", "talking"}, {"phoneNumber", "1"}, {"isCancel", "true"}},
         Call::State{CallEvent::talking, "1", std::nullopt, std::nullopt, false}},
        {"no number",
         {{"event", "ringing"}},
         Call::State{CallEvent::ringing, "", std::nullopt, std::nullopt, false}},
        {"number not a string",
         {{"event", "ringing"}, {"phoneNumber", 5551234}},
         Call::State{CallEvent::ringing, "", std::nullopt, std::nullopt, false}},
        {"empty name and photo",
         {{"event", "ringing"}, {"phoneNumber", "9"}, {"contactName", ""}, {"phoneThumbnail", ""}},
         Call::State{CallEvent::ringing, "9", std::nullopt, std::nullopt, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(Call::state(telephony(c.body)), c.expected) << c.name;
    EXPECT_FALSE(Call::state(NetworkPacket(PacketType::callRequest, {{"event", "ringing"}})));
}

TEST(Call, RequestBuilders) {
    struct Case {
        NetworkPacket packet;
        JSONObject body;
    };
    const Case cases[] = {
        {Call::answer(), {{"action", "answer"}}},
        {Call::decline(), {{"action", "decline"}}},
        {Call::hangUp(), {{"action", "hangUp"}}},
        {Call::mute(true), {{"action", "mute"}}},
        {Call::mute(false), {{"action", "unmute"}}},
        {Call::dial("+1 (555) 010"), {{"action", "dial"}, {"number", "+1 (555) 010"}}},
        {Call::packet(Call::Request{Call::Action::answer, "7"}),
         {{"action", "answer"}, {"number", "7"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.packet.type, PacketType::callRequest);
        EXPECT_EQ(c.packet.body, c.body);
        EXPECT_FALSE(c.packet.payloadSize);
    }
}

TEST(Call, RequestReading) {
    using R = Call::Request;
    struct Case {
        const char* name;
        JSONObject body;
        std::optional<R> expected;
    };
    const Case cases[] = {
        {"answer", {{"action", "answer"}}, R{Call::Action::answer, std::nullopt}},
        {"unknown action", {{"action", "Answer"}}, std::nullopt},
        {"no action", {{"number", "1"}}, std::nullopt},
        {"dial without number", {{"action", "dial"}}, std::nullopt},
        {"dial with blank number", {{"action", "dial"}, {"number", " \t\u00a0"}}, std::nullopt},
        {"dial with numeric number", {{"action", "dial"}, {"number", 5551234}}, std::nullopt},
        {"answer with blank number",
         {{"action", "answer"}, {"number", "   "}},
         R{Call::Action::answer, std::nullopt}},
        {"dial keeps surrounding spaces",
         {{"action", "dial"}, {"number", " 555 "}},
         R{Call::Action::dial, " 555 "}},
        // A line break is not a blank here, so it counts as content.
        {"dial with a line break only",
         {{"action", "dial"}, {"number", "\n"}},
         R{Call::Action::dial, "\n"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Call::request(callRequest(c.body)), c.expected) << c.name;
}

TEST(Call, EmptyDialIsWrittenButNotRead) {
    NetworkPacket packet = Call::packet(Call::Request{Call::Action::dial, ""});
    EXPECT_EQ(packet.body, (JSONObject{{"action", "dial"}, {"number", ""}}));
    EXPECT_FALSE(Call::request(packet));
    EXPECT_EQ(Call::request(Call::dial("5")), (Call::Request{Call::Action::dial, "5"}));
}

}  // namespace
}  // namespace pontil

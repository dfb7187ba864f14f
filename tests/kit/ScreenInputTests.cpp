#include <gtest/gtest.h>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/messages/ScreenInput.h"
#include "tests/kit/PacketTestSupport.h"

using namespace pontil;
using pontil::test::object;
using pontil::test::packet;

namespace {

std::optional<ScreenInput> parseScreenInput(std::string_view body,
                                            std::string_view type = PacketType::screenInput) {
    return ScreenInput::fromPacket(NetworkPacket(type, object(body), 1));
}

}  // namespace

TEST(ScreenInputBuilder, WritesExactlyTheKeysOfEachCase) {
    struct Case {
        ScreenInput event;
        const char* body;
    };
    const Case cases[] = {
        {ScreenInput::tap(0.5, 0.25), R"({"action":"tap","x":0.5,"y":0.25})"},
        {ScreenInput::longPress(0.75, 0.125), R"({"action":"longPress","x":0.75,"y":0.125})"},
        {ScreenInput::swipe(0.1, 0.2, 0.3, 0.4, 300),
         R"({"action":"swipe","x":0.1,"y":0.2,"toX":0.3,"toY":0.4,"duration":300})"},
        {ScreenInput::text("héllo"), R"({"action":"text","text":"héllo"})"},
        {ScreenInput::key(std::string(ScreenInput::left)), R"({"action":"key","key":"left"})"},
        {ScreenInput::key(std::string(ScreenInput::left), true),
         R"({"action":"key","key":"left","select":true})"},
        // Unchecked on the way out.
        {ScreenInput::key("volumeUp"), R"({"action":"key","key":"volumeUp"})"},
        {ScreenInput::swipe(0.1, 0.2, 0.3, 0.4, 1),
         R"({"action":"swipe","x":0.1,"y":0.2,"toX":0.3,"toY":0.4,"duration":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto p = c.event.toPacket();
        EXPECT_EQ(p.type, PacketType::screenInput);
        EXPECT_EQ(p.body, object(c.body));
        EXPECT_FALSE(p.payloadSize);
    }
}

TEST(ScreenInputParser, ReadsEachCase) {
    struct Case {
        const char* body;
        std::optional<ScreenInput> expected;
    };
    const Case cases[] = {
        {R"({"action":"tap","x":1,"y":0})", ScreenInput::tap(1, 0)},
        {R"({"action":"tap","x":1.0001,"y":0})", std::nullopt},
        {R"({"action":"tap","x":-0.1,"y":0})", std::nullopt},
        {R"({"action":"tap","x":0.5})", std::nullopt},
        {R"({"action":"tap","x":"0.5","y":0.5})", std::nullopt},
        {R"({"action":"longPress","x":0.5,"y":1.0})", ScreenInput::longPress(0.5, 1)},
        {R"({"action":"swipe","x":0,"y":0,"toX":1,"toY":1})", ScreenInput::swipe(0, 0, 1, 1, 200)},
        {R"({"action":"swipe","x":0,"y":0,"toX":1,"toY":1,"duration":3})",
         ScreenInput::swipe(0, 0, 1, 1, 10)},
        {R"({"action":"swipe","x":0,"y":0,"toX":1,"toY":1,"duration":9000})",
         ScreenInput::swipe(0, 0, 1, 1, 5000)},
        {R"({"action":"swipe","x":0,"y":0,"toX":1,"toY":1,"duration":150.0})",
         ScreenInput::swipe(0, 0, 1, 1, 150)},
        {R"({"action":"swipe","x":0,"y":0,"toX":1,"toY":1,"duration":150.5})",
         ScreenInput::swipe(0, 0, 1, 1, 200)},
        {R"({"action":"swipe","x":0,"y":0,"toX":1,"toY":1.5})", std::nullopt},
        {R"({"action":"swipe","x":0,"y":0,"toX":1})", std::nullopt},
        {R"({"action":"text","text":"a"})", ScreenInput::text("a")},
        {R"({"action":"text","text":""})", std::nullopt},
        {R"({"action":"text"})", std::nullopt},
        {R"({"action":"key","key":"home"})", ScreenInput::key("home")},
        {R"({"action":"key","key":"left","select":true})", ScreenInput::key("left", true)},
        {R"({"action":"key","key":"left","select":1})", ScreenInput::key("left", false)},
        {R"({"action":"key","key":"volumeUp"})", std::nullopt},
        {R"({"action":"key","key":"Home"})", std::nullopt},
        {R"({"action":"key","key":3})", std::nullopt},
        {R"({"action":"pinch","x":0.5,"y":0.5})", std::nullopt},
        {R"({"x":0.5,"y":0.5})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(parseScreenInput(c.body), c.expected);
    }
    EXPECT_FALSE(parseScreenInput(R"({"action":"tap","x":0.5,"y":0.5})", PacketType::input));
}

TEST(ScreenInputKeys, HoldsTheTwentyNamesAndEachRoundTrips) {
    EXPECT_EQ(ScreenInput::keys().size(), 20u);
    for (const auto& name : ScreenInput::keys()) {
        SCOPED_TRACE(name);
        auto event = ScreenInput::key(name, true);
        EXPECT_EQ(ScreenInput::fromPacket(event.toPacket()), event);
    }
    EXPECT_TRUE(ScreenInput::keys().contains("delete"));
}

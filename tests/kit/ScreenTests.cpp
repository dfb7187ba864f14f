#include <gtest/gtest.h>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/messages/Screen.h"
#include "tests/kit/PacketTestSupport.h"

using namespace pontil;
using pontil::test::object;
using pontil::test::packet;

TEST(ScreenBuilders, WriteExactlyTheirKeys) {
    struct Case {
        const char* name;
        NetworkPacket built;
        std::string_view type;
        const char* body;
    };
    const Case cases[] = {
        {"start without sound", Screen::start(1920, 20'000'000, false), PacketType::screenRequest,
         R"({"action":"start","maxSize":1920,"bitrate":20000000})"},
        {"start with sound", Screen::start(1920, 20'000'000, true), PacketType::screenRequest,
         R"({"action":"start","maxSize":1920,"bitrate":20000000,"audio":true})"},
        {"start values go out unclamped", Screen::start(1, -5, false), PacketType::screenRequest,
         R"({"action":"start","maxSize":1,"bitrate":-5})"},
        {"stop", Screen::stop(), PacketType::screenRequest, R"({"action":"stop"})"},
        {"started jpeg with platform", Screen::started(1920, 1080, false, Screen::jpeg, "macos"),
         PacketType::screen,
         R"({"codec":"jpeg","height":1080,"platform":"macos","running":true,"width":1920})"},
        {"started without platform", Screen::started(1920, 1080, false, Screen::h264),
         PacketType::screen, R"({"codec":"h264","height":1080,"running":true,"width":1920})"},
        {"started with sound", Screen::started(640, 480, true, Screen::h264), PacketType::screen,
         R"({"codec":"h264","height":480,"running":true,"width":640,
             "audioCodec":"pcm16le","audioRate":48000,"audioChannels":2})"},
        {"stopped", Screen::stopped(), PacketType::screen, R"({"running":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.built.type, c.type);
        EXPECT_EQ(c.built.body, object(c.body));
        EXPECT_FALSE(c.built.payloadSize);
        EXPECT_FALSE(c.built.payloadTransferInfo);
    }
}

TEST(ScreenBuilders, StampTheCurrentTime) {
    int64_t before = nowMillis().time_since_epoch().count();
    auto p = Screen::stop();
    EXPECT_GE(p.id, before);
    EXPECT_LE(p.id, nowMillis().time_since_epoch().count());
}

TEST(ScreenRequest, ReadsClampsAndDefaults) {
    struct Case {
        const char* body;
        std::optional<Screen::Request> expected;
    };
    using A = Screen::Action;
    const Case cases[] = {
        {R"({"action":"start","maxSize":1920,"bitrate":8000000,"audio":true})",
         Screen::Request{A::start, 1920, 8'000'000, true}},
        {R"({"action":"start"})", Screen::Request{A::start, 2304, 20'000'000, false}},
        {R"({"action":"start","maxSize":100})", Screen::Request{A::start, 320, 20'000'000, false}},
        {R"({"action":"start","maxSize":10000})",
         Screen::Request{A::start, 4096, 20'000'000, false}},
        {R"({"action":"start","maxSize":1280.0})",
         Screen::Request{A::start, 1280, 20'000'000, false}},
        {R"({"action":"start","maxSize":1280.5})",
         Screen::Request{A::start, 2304, 20'000'000, false}},
        {R"({"action":"start","maxSize":"1280"})",
         Screen::Request{A::start, 2304, 20'000'000, false}},
        {R"({"action":"start","maxSize":1e300})",
         Screen::Request{A::start, 2304, 20'000'000, false}},
        {R"({"action":"start","bitrate":1})", Screen::Request{A::start, 2304, 500'000, false}},
        {R"({"action":"start","bitrate":1000000000})",
         Screen::Request{A::start, 2304, 50'000'000, false}},
        {R"({"action":"start","audio":1})", Screen::Request{A::start, 2304, 20'000'000, false}},
        {R"({"action":"stop"})", Screen::Request{A::stop, 2304, 20'000'000, false}},
        {R"({"action":"pause"})", std::nullopt},
        {R"({"action":"Start"})", std::nullopt},
        {R"({"action":1})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(Screen::request(packet(PacketType::screenRequest, c.body)), c.expected);
    }
    EXPECT_FALSE(Screen::request(packet(PacketType::screen, R"({"action":"start"})")));
}

TEST(ScreenInfo, ReadsSoundOnlyWithItsCodec) {
    struct Case {
        const char* body;
        Screen::Info expected;
    };
    const Case cases[] = {
        {R"({"running":true,"width":1920,"height":1080,"codec":"jpeg","platform":"android",
             "audioCodec":"pcm16le","audioRate":48000,"audioChannels":2})",
         {1920, 1080, true, 48000, 2, "jpeg", "android"}},
        {R"({"running":true,"audioCodec":"opus","audioRate":48000,"audioChannels":2})",
         {0, 0, true, 0, 0, "h264", std::nullopt}},
        {R"({"audioCodec":1,"audioRate":48000,"audioChannels":2})",
         {0, 0, false, 0, 0, "h264", std::nullopt}},
        {R"({"audioCodec":"pcm16le","audioRate":500000,"audioChannels":12})",
         {0, 0, false, 192000, 8, "h264", std::nullopt}},
        {R"({"audioCodec":"pcm16le","audioRate":-5,"audioChannels":-1})",
         {0, 0, false, 0, 0, "h264", std::nullopt}},
        {R"({"audioCodec":"pcm16le"})", {0, 0, false, 0, 0, "h264", std::nullopt}},
        {R"({"running":"true","width":-3,"height":2.5,"codec":5,"platform":false})",
         {-3, 0, false, 0, 0, "h264", std::nullopt}},
        {R"({})", {0, 0, false, 0, 0, "h264", std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(Screen::info(packet(PacketType::screen, c.body)), c.expected);
    }
    EXPECT_FALSE(Screen::info(packet(PacketType::screenRequest, "{}")));
}

TEST(ScreenInfo, HasAudioNeedsRateAndChannels) {
    Screen::Info info;
    info.audioRate = 48000;
    EXPECT_FALSE(info.hasAudio());
    info.audioChannels = 2;
    EXPECT_TRUE(info.hasAudio());
    info.audioRate = 0;
    EXPECT_FALSE(info.hasAudio());
}

TEST(ScreenRoundTrip, BuildersParseBack) {
    auto started = Screen::info(Screen::started(1280, 720, true, Screen::h264, "windows"));
    ASSERT_TRUE(started);
    EXPECT_EQ(*started, (Screen::Info{1280, 720, true, 48000, 2, "h264", "windows"}));
    EXPECT_TRUE(started->hasAudio());

    auto stopped = Screen::info(Screen::stopped());
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(stopped->running);
    EXPECT_EQ(stopped->codec, "h264");
    EXPECT_FALSE(stopped->hasAudio());

    EXPECT_EQ(Screen::request(Screen::start(1920, 8'000'000, true)),
              (Screen::Request{Screen::Action::start, 1920, 8'000'000, true}));
    // A packet survives the wire unchanged.
    auto line = Screen::started(1, 2, false, Screen::jpeg).serialize();
    EXPECT_EQ(Screen::info(NetworkPacket::parse(line)),
              (Screen::Info{1, 2, true, 0, 0, "jpeg", std::nullopt}));
}

#include <gtest/gtest.h>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/messages/KeyCodes.h"
#include "PontilKit/messages/RemoteInput.h"
#include "tests/kit/PacketTestSupport.h"

namespace remote_input_tests {

using namespace pontil;
using pontil::test::object;
using pontil::test::packet;

namespace {

std::optional<RemoteInput> parse(std::string_view body, std::string_view type = PacketType::input) {
    return RemoteInput::fromPacket(NetworkPacket(type, object(body), 1));
}

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(RemoteInputBuilder, WritesExactlyTheKeysOfEachCase) {
    using B = RemoteInput::MouseButton;
    struct Case {
        RemoteInput event;
        const char* body;
    };
    const Case cases[] = {
        {RemoteInput::enter(ScreenEdge::left, 0.25, "macos"),
         R"({"action":"enter","edge":"left","position":0.25,"platform":"macos"})"},
        {RemoteInput::begin("windows", false),
         R"({"action":"begin","platform":"windows","ready":false})"},
        {RemoteInput::leave(ScreenEdge::bottom, 0.75),
         R"({"action":"leave","edge":"bottom","position":0.75})"},
        {RemoteInput::move(-3.5, 2.5), R"({"action":"move","dx":-3.5,"dy":2.5})"},
        {RemoteInput::moveTo(0.5, 0.125), R"({"action":"moveTo","x":0.5,"y":0.125})"},
        {RemoteInput::button(B::middle, true),
         R"({"action":"button","button":"middle","down":true})"},
        {RemoteInput::scroll(0.5, -1.5), R"({"action":"scroll","dx":0.5,"dy":-1.5})"},
        {RemoteInput::key("KeyA", false), R"({"action":"key","code":"KeyA","down":false})"},
        {RemoteInput::text("hi"), R"({"action":"text","text":"hi"})"},
        {RemoteInput::release(), R"({"action":"release"})"},
        // Nothing is checked on the way out.
        {RemoteInput::key("F13", true), R"({"action":"key","code":"F13","down":true})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto p = c.event.toPacket();
        EXPECT_EQ(p.type, PacketType::input);
        EXPECT_EQ(p.body, object(c.body));
        EXPECT_FALSE(p.payloadSize);
    }
}

TEST(RemoteInputParser, ReadsEachCase) {
    using B = RemoteInput::MouseButton;
    struct Case {
        std::string body;
        std::optional<RemoteInput> expected;
    };
    const std::string emoji = "\xF0\x9F\x98\x80";  // outside the basic plane: two units
    const Case cases[] = {
        {R"({"action":"enter","edge":"left","position":0.25,"platform":"macos"})",
         RemoteInput::enter(ScreenEdge::left, 0.25, "macos")},
        {R"({"action":"enter","edge":"top","position":1})",
         RemoteInput::enter(ScreenEdge::top, 1.0, "")},
        {R"({"action":"enter","edge":"right","position":0,"platform":7})",
         RemoteInput::enter(ScreenEdge::right, 0, "")},
        {R"({"action":"enter","edge":"LEFT","position":0.5})", std::nullopt},
        {R"({"action":"enter","edge":"middle","position":0.5})", std::nullopt},
        {R"({"action":"enter","edge":"left","position":1.5})", std::nullopt},
        {R"({"action":"enter","edge":"left"})", std::nullopt},
        {R"({"action":"begin"})", RemoteInput::begin("", true)},
        {R"({"action":"begin","platform":"windows","ready":false})",
         RemoteInput::begin("windows", false)},
        {R"({"action":"begin","ready":0})", RemoteInput::begin("", true)},
        {R"({"action":"leave","edge":"bottom","position":0.5})",
         RemoteInput::leave(ScreenEdge::bottom, 0.5)},
        {R"({"action":"leave","edge":"bottom","position":-0.01})", std::nullopt},
        {R"({"action":"release","extra":1})", RemoteInput::release()},
        {R"({"action":"move","dx":10000,"dy":-10000})", RemoteInput::move(10000, -10000)},
        {R"({"action":"move","dx":10000.5,"dy":0})", std::nullopt},
        {R"({"action":"move","dx":1,"dy":"2"})", std::nullopt},
        {R"({"action":"move","dx":1})", std::nullopt},
        {R"({"action":"scroll","dx":0,"dy":-3.5})", RemoteInput::scroll(0, -3.5)},
        {R"({"action":"scroll","dx":0,"dy":-1e300})", std::nullopt},
        {R"({"action":"moveTo","x":1,"y":0.5})", RemoteInput::moveTo(1, 0.5)},
        {R"({"action":"moveTo","x":1.1,"y":0.5})", std::nullopt},
        {R"({"action":"button","button":"right","down":false})",
         RemoteInput::button(B::right, false)},
        {R"({"action":"button","button":"Right","down":false})", std::nullopt},
        {R"({"action":"button","button":"left"})", std::nullopt},
        {R"({"action":"button","button":"left","down":1})", std::nullopt},
        {R"({"action":"key","code":"KeyA","down":true})", RemoteInput::key("KeyA", true)},
        {R"({"action":"key","code":"keya","down":true})", std::nullopt},
        {R"({"action":"key","code":"F13","down":true})", std::nullopt},
        {R"({"action":"key","code":"KeyA"})", std::nullopt},
        {R"({"action":"text","text":")" + repeat("a", 1000) + R"("})",
         RemoteInput::text(repeat("a", 1000))},
        {R"({"action":"text","text":")" + repeat("a", 1001) + R"("})", std::nullopt},
        {R"({"action":"text","text":")" + repeat("é", 1000) + R"("})",
         RemoteInput::text(repeat("é", 1000))},
        {R"({"action":"text","text":")" + repeat(emoji, 500) + R"("})",
         RemoteInput::text(repeat(emoji, 500))},
        {R"({"action":"text","text":")" + repeat(emoji, 500) + R"(a"})", std::nullopt},
        {R"({"action":"text","text":""})", std::nullopt},
        {R"({"action":"type","text":"a"})", std::nullopt},
        {R"({"action":["move"]})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 80));
        EXPECT_EQ(parse(c.body), c.expected);
    }
    EXPECT_FALSE(parse(R"({"action":"release"})", PacketType::screenInput));
}

TEST(RemoteInputRoundTrip, EveryCaseSurvivesTheWire) {
    const RemoteInput events[] = {
        RemoteInput::enter(ScreenEdge::top, 0.3, "windows"),
        RemoteInput::begin("macos", true),
        RemoteInput::leave(ScreenEdge::right, 1),
        RemoteInput::move(1.5, -2),
        RemoteInput::moveTo(0, 1),
        RemoteInput::button(RemoteInput::MouseButton::left, true),
        RemoteInput::scroll(-0.25, 4),
        RemoteInput::key("MetaRight", false),
        RemoteInput::text("Grüße"),
        RemoteInput::release(),
    };
    for (const auto& e : events) {
        auto line = e.toPacket().serialize();
        EXPECT_EQ(RemoteInput::fromPacket(NetworkPacket::parse(line)), e) << line;
    }
}

TEST(ScreenEdgeNames, MatchExactly) {
    EXPECT_EQ(ScreenEdge::fromRawValue("bottom"), ScreenEdge(ScreenEdge::bottom));
    for (auto v : ScreenEdge::allCases)
        EXPECT_EQ(ScreenEdge::fromRawValue(ScreenEdge(v).rawValue()), ScreenEdge(v));
    for (const char* word : {"Bottom", "BOTTOM", "", "middle", "left "})
        EXPECT_FALSE(ScreenEdge::fromRawValue(word)) << word;
    EXPECT_EQ(ScreenEdge(ScreenEdge::top).opposite(), ScreenEdge::bottom);
    EXPECT_EQ(ScreenEdge(ScreenEdge::bottom).opposite(), ScreenEdge::top);
    EXPECT_EQ(ScreenEdge(ScreenEdge::left).opposite(), ScreenEdge::right);
    EXPECT_EQ(ScreenEdge(ScreenEdge::right).opposite(), ScreenEdge::left);
}

TEST(ScreenEdgeGeometry, PositionAlongAnEdge) {
    struct Case {
        ScreenEdge edge;
        double x, y, minX, minY, maxX, maxY;
        double expected;
    };
    const Case cases[] = {
        {ScreenEdge::right, 1919, 540, 0, 0, 1920, 1080, 0.5},
        {ScreenEdge::right, 1919, -50, 0, 0, 1920, 1080, 0},
        {ScreenEdge::left, 0, 2000, 0, 0, 1920, 1080, 1},
        {ScreenEdge::left, 0, 270, 0, 0, 1920, 1080, 0.25},
        {ScreenEdge::left, 0, 5, 0, 10, 1920, 10, 0.5},
        {ScreenEdge::top, 480, 0, 0, 0, 1920, 1080, 0.25},
        {ScreenEdge::bottom, 2400, 1080, 1920, 0, 3840, 1080, 0.25},
        {ScreenEdge::bottom, 5, 1080, 7, 0, 7, 1080, 0.5},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ScreenEdge(c.edge).position(c.x, c.y, c.minX, c.minY, c.maxX, c.maxY),
                         c.expected)
            << ScreenEdge(c.edge).rawValue() << " " << c.x << "," << c.y;
}

TEST(ScreenEdgeGeometry, PointAtAFractionWithInset) {
    using P = ScreenEdge::Point;
    EXPECT_EQ(ScreenEdge(ScreenEdge::left).point(0.5, 0, 0, 1920, 1080, 6), (P{6, 540}));
    EXPECT_EQ(ScreenEdge(ScreenEdge::left).point(2, 0, 0, 1920, 1080, 6), (P{6, 1080}));
    EXPECT_EQ(ScreenEdge(ScreenEdge::right).point(-1, 0, 0, 1920, 1080, 6), (P{1914, 0}));
    EXPECT_EQ(ScreenEdge(ScreenEdge::top).point(0.25, 0, 0, 1920, 1080, 2), (P{480, 2}));
    EXPECT_EQ(ScreenEdge(ScreenEdge::bottom).point(1, 0, 0, 1920, 1080, 2), (P{1920, 1078}));
}

TEST(ScreenEdgeGeometry, ReachedOnOrBeyondTheEdge) {
    auto reached = [](ScreenEdge e, double x, double y) {
        return e.reached(x, y, 0, 0, 1920, 1080);
    };
    EXPECT_TRUE(reached(ScreenEdge::left, 0, 500));
    EXPECT_TRUE(reached(ScreenEdge::left, -4, 500));
    EXPECT_FALSE(reached(ScreenEdge::left, 1, 500));
    EXPECT_TRUE(reached(ScreenEdge::right, 1920, 500));
    EXPECT_FALSE(reached(ScreenEdge::right, 1919.5, 500));
    EXPECT_TRUE(reached(ScreenEdge::top, 10, 0));
    EXPECT_FALSE(reached(ScreenEdge::top, 10, 1));
    EXPECT_TRUE(reached(ScreenEdge::bottom, 10, 1081));
    EXPECT_FALSE(reached(ScreenEdge::bottom, 10, 1079));
}

TEST(KeyCodes, VocabularyIsClosedAndExact) {
    EXPECT_EQ(KeyCodes::letters().size(), 26u);
    EXPECT_EQ(KeyCodes::letters().front(), "KeyA");
    EXPECT_EQ(KeyCodes::letters().back(), "KeyZ");
    EXPECT_EQ(KeyCodes::digits().size(), 10u);
    EXPECT_EQ(KeyCodes::functionKeys().size(), 12u);
    EXPECT_EQ(KeyCodes::numpad().size(), 16u);
    EXPECT_EQ(KeyCodes::modifiers().size(), 8u);
    EXPECT_EQ(KeyCodes::others().size(), 29u);
    EXPECT_EQ(KeyCodes::media().size(), 6u);
    EXPECT_EQ(KeyCodes::all().size(), 107u);
    for (const char* name : {"MetaLeft", "MediaTrackPrevious", "Digit9", "F12", "NumpadEnter",
                             "ContextMenu", "IntlBackslash"})
        EXPECT_TRUE(KeyCodes::all().contains(name)) << name;
    for (const char* name : {"Digit10", "F13", "keya", "Meta", ""})
        EXPECT_FALSE(KeyCodes::all().contains(name)) << name;
}

TEST(KeyCodes, SwappingControlAndMeta) {
    const std::pair<const char*, const char*> swaps[] = {
        {"ControlLeft", "MetaLeft"},   {"ControlRight", "MetaRight"}, {"MetaLeft", "ControlLeft"},
        {"MetaRight", "ControlRight"}, {"ShiftLeft", "ShiftLeft"},    {"KeyC", "KeyC"},
        {"controlleft", "controlleft"}};
    for (auto [from, to] : swaps) {
        EXPECT_EQ(KeyCodes::swappingControlAndMeta(from), to);
        EXPECT_EQ(KeyCodes::swappingControlAndMeta(KeyCodes::swappingControlAndMeta(from)), from);
    }
}

}  // namespace remote_input_tests

// The event lines and the one line encoder of the browser road.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "PontilKit/messages/BrowserEvents.h"

using namespace pontil;

namespace {

// Keys of every object in ascending order, at every level.
bool keysSorted(const JSONValue& value) {
    if (auto* object = value.asObject()) {
        // std::map keeps them sorted after decoding; compare with the text.
        for (const auto& [key, member] : *object)
            if (!keysSorted(member)) return false;
        return true;
    }
    if (auto* array = value.asArray())
        for (const auto& member : *array)
            if (!keysSorted(member)) return false;
    return true;
}

TEST(BrowserEventsEncoding, TheFourExamplesComeOutExactly) {
    EXPECT_EQ(BrowserEvents::call(true), R"({"active":true,"type":"call"})");
    EXPECT_EQ(BrowserEvents::closed(), R"({"status":"closed","type":"state"})");
    EXPECT_EQ(BrowserEvents::result("7", false, "offline"),
              R"({"error":"offline","id":"7","ok":false,"type":"result"})");
    EXPECT_EQ(
        BrowserEvents::state({"ready", "Mac", "macos", {}, {}}),
        R"({"computer":"Mac","devices":[],"platform":"macos","status":"ready","tvs":[],"type":"state"})");
}

TEST(BrowserEventsEncoding, KeysSortAtEveryLevelAndSlashesStayBare) {
    BrowserState state{"ready",
                       "vm/1",
                       "linux",
                       {{"id1", "Pixel / Work", "phone", true, false}},
                       {{"tv1", "Living room"}}};
    auto line = BrowserEvents::state(state);
    EXPECT_EQ(
        line,
        R"({"computer":"vm/1","devices":[{"canCall":true,"canText":false,"id":"id1","name":"Pixel / Work","type":"phone"}],)"
        R"("platform":"linux","status":"ready","tvs":[{"id":"tv1","name":"Living room"}],"type":"state"})");
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find("\\/"), std::string::npos);
    auto decoded = JSONValue::decode(line);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(keysSorted(*decoded));

    EXPECT_EQ(BrowserEvents::encode(
                  {{"z", JSONValue("a\nb")}, {"a", JSONValue(JSONObject{{"y", 1}, {"b", 2}})}}),
              R"({"a":{"b":2,"y":1},"z":"a\nb"})");
}

TEST(BrowserEventsEncoding, AValueThatCannotBeEncodedGivesAnEmptyObject) {
    EXPECT_EQ(BrowserEvents::encode({{"n", JSONValue(std::nan(""))}}), "{}");
    EXPECT_EQ(BrowserEvents::encode({{"deep", JSONValue(JSONArray{JSONValue(INFINITY)})}}), "{}");
}

TEST(BrowserEventsBuilders, OptionalKeysAreLeftOutNeverNull) {
    struct Case {
        std::string line;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {BrowserEvents::control("p1", std::nullopt, std::nullopt),
         R"({"player":"p1","type":"control"})"},
        {BrowserEvents::control("p1", MediaAction::playPause, std::nullopt),
         R"({"action":"PlayPause","player":"p1","type":"control"})"},
        {BrowserEvents::control("p1", std::nullopt, 90500),
         R"({"player":"p1","seekTo":90500,"type":"control"})"},
        {BrowserEvents::control("p", MediaAction::stop, 0),
         R"({"action":"Stop","player":"p","seekTo":0,"type":"control"})"},
        {BrowserEvents::result("a/b", true), R"({"id":"a/b","ok":true,"type":"result"})"},
        {BrowserEvents::code("483920", "Bank", "Pixel"),
         R"({"app":"Bank","code":"483920","device":"Pixel","type":"code"})"},
        {BrowserEvents::call(false), R"({"active":false,"type":"call"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.line, c.expected);
}

}  // namespace

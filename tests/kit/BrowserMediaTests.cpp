// Browser players: the player parser's limits and fallbacks, and the store's
// names across browsers and reports.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PontilKit/messages/BrowserMedia.h"

namespace browser_media_tests {

using namespace pontil;

namespace {

std::optional<BrowserPlayer> playerFrom(const std::string& members) {
    auto value = JSONValue::decode("{" + members + "}");
    return value && value->asObject() ? BrowserPlayer::fromJson(*value->asObject()) : std::nullopt;
}

std::string quotedText(const std::string& s) {
    std::string out;
    JSONValue::encodeString(out, s);
    return out;
}

std::vector<std::string> names(const BrowserMedia& media) {
    std::vector<std::string> out;
    for (const auto& p : media.players()) out.push_back(p.name);
    return out;
}

TEST(BrowserMediaPlayer, NeedsAnIdAndASite) {
    struct Case {
        std::string members;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {R"("id":"p","site":"S")", true},
        {R"("site":"S")", false},
        {R"("id":"","site":"S")", false},
        {R"("id":5,"site":"S")", false},
        {R"("id":)" + quotedText(std::string(100, 'i')) + R"(,"site":"S")", true},
        {R"("id":)" + quotedText(std::string(101, 'i')) + R"(,"site":"S")", false},
        {R"("id":"p")", false},
        {R"("id":"p","site":"")", false},
        {R"("id":"p","site":true)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members.substr(0, 40));
        EXPECT_EQ(playerFrom(c.members).has_value(), c.accepted);
    }
}

TEST(BrowserMediaPlayer, TextsAreCutAndOtherMembersFallBack) {
    auto p = playerFrom(R"("id":"p","site":)" + quotedText(std::string(61, 's')) + R"(,"title":)" +
                        quotedText(std::string(301, 't')) +
                        R"(,"artist":7,"album":"A",)"
                        R"("artwork":"HTTPS://img.example/a.jpg","playing":1,"canSeek":true,)"
                        R"("canNext":"yes","canPrevious":true,"position":1500.9,"length":240000)");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->site, std::string(60, 's'));
    EXPECT_EQ(p->title, std::string(300, 't'));
    EXPECT_EQ(p->artist, "");
    EXPECT_EQ(p->album, "A");
    EXPECT_EQ(p->artwork, "HTTPS://img.example/a.jpg");
    EXPECT_FALSE(p->isPlaying);
    EXPECT_TRUE(p->canSeek);
    EXPECT_FALSE(p->canGoNext);
    EXPECT_TRUE(p->canGoPrevious);
    EXPECT_EQ(p->position, 1500);
    EXPECT_EQ(p->length, 240000);
}

TEST(BrowserMediaPlayer, PositionsAndArtworkFallBackToTheirDefaults) {
    struct Case {
        const char* position;
        int64_t expected;
    };
    for (Case c : {Case{"1500.9", 1500}, Case{"-5", 0}, Case{"0", 0}, Case{"\"12\"", 0},
                   Case{"null", 0}, Case{"7", 7}, Case{"1e300", INT64_MAX}}) {
        SCOPED_TRACE(c.position);
        auto p = playerFrom(std::string(R"("id":"p","site":"S","position":)") + c.position);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->position, c.expected);
    }
    for (const char* artwork : {"ftp://img.example/a.jpg", "/a.jpg", "http:///a.jpg", "7"}) {
        SCOPED_TRACE(artwork);
        auto p = playerFrom(std::string(R"("id":"p","site":"S","artwork":")") + artwork + "\"");
        ASSERT_TRUE(p);
        EXPECT_EQ(p->artwork, std::nullopt);
    }
}

TEST(BrowserMediaStore, NamesAreUniqueAcrossBrowsersAndStableAcrossReports) {
    BrowserMedia media;
    media.update("c1", "Safari", {BrowserPlayer("a", "Radio")});
    media.update("c2", "Chrome", {BrowserPlayer("a", "Radio")});
    EXPECT_EQ(names(media), (std::vector<std::string>{"Radio on Safari", "Radio on Chrome"}));

    media.update("c1", "Safari", {BrowserPlayer("a", "Radio"), BrowserPlayer("b", "Radio")});
    EXPECT_EQ(names(media), (std::vector<std::string>{"Radio on Chrome", "Radio on Safari",
                                                      "Radio on Safari 2"}));
    // The same two again keep their names; the second alone keeps "2".
    media.update("c1", "Safari", {BrowserPlayer("a", "Radio"), BrowserPlayer("b", "Radio")});
    EXPECT_EQ(names(media), (std::vector<std::string>{"Radio on Chrome", "Radio on Safari",
                                                      "Radio on Safari 2"}));
    media.update("c1", "Safari", {BrowserPlayer("b", "Radio")});
    EXPECT_EQ(names(media), (std::vector<std::string>{"Radio on Chrome", "Radio on Safari 2"}));
    // A newcomer before a survivor never takes the survivor's name.
    media.update("c1", "Safari", {BrowserPlayer("c", "Radio"), BrowserPlayer("b", "Radio")});
    EXPECT_EQ(names(media), (std::vector<std::string>{"Radio on Chrome", "Radio on Safari",
                                                      "Radio on Safari 2"}));
    EXPECT_EQ(media.find("Radio on Safari"), (BrowserMedia::Found{"c1", "c"}));
}

TEST(BrowserMediaStore, RepeatedIdsKeepTheFirstAndForgettingLeavesOthersAlone) {
    BrowserMedia media;
    BrowserPlayer first("a", "Radio"), again("a", "Other");
    first.title = "first";
    media.update("c1", "Firefox", {first, again});
    ASSERT_EQ(media.players().size(), 1u);
    EXPECT_EQ(media.players()[0].title, "first");

    media.update("c2", "Chrome", {BrowserPlayer("x", "Video")});
    media.update("c1", "Firefox", {});
    EXPECT_EQ(names(media), (std::vector<std::string>{"Video on Chrome"}));
    media.update("c1", "Firefox", {BrowserPlayer("a", "Radio")});
    media.forget("c2");
    EXPECT_EQ(names(media), (std::vector<std::string>{"Radio on Firefox"}));
    media.forget("unknown");
    EXPECT_EQ(names(media), (std::vector<std::string>{"Radio on Firefox"}));
}

TEST(BrowserMediaStore, PlayersOfferSeekingOnlyWithALength) {
    BrowserPlayer live("live", "Radio"), clip("clip", "Tube");
    live.canSeek = clip.canSeek = true;
    clip.length = 60000;
    clip.position = 1000;
    clip.isPlaying = true;
    clip.canGoNext = true;
    clip.artwork = "https://img.example/c.jpg";
    BrowserMedia media;
    media.update("c", "Firefox", {live, clip});
    auto players = media.players();
    ASSERT_EQ(players.size(), 2u);
    EXPECT_FALSE(players[0].canSeek);
    EXPECT_TRUE(players[1].canSeek);
    EXPECT_TRUE(players[1].canPlay && players[1].canPause);
    EXPECT_TRUE(players[1].isPlaying);
    EXPECT_TRUE(players[1].canGoNext);
    EXPECT_FALSE(players[1].canGoPrevious);
    EXPECT_EQ(players[1].albumArtUrl, "https://img.example/c.jpg");
    EXPECT_EQ(players[1].volume, std::nullopt);
}

TEST(BrowserMediaStore, FindAndArtworkMatchExactly) {
    BrowserPlayer p("id9", "Radio");
    p.artwork = "https://img.example/a.jpg";
    BrowserMedia media;
    media.update("conn", "Firefox", {p});
    EXPECT_EQ(media.find("Radio on Firefox"), (BrowserMedia::Found{"conn", "id9"}));
    EXPECT_EQ(media.find("radio on firefox"), std::nullopt);
    EXPECT_EQ(media.find("Radio"), std::nullopt);
    EXPECT_TRUE(media.hasArtwork("https://img.example/a.jpg"));
    EXPECT_FALSE(media.hasArtwork("https://img.example/A.jpg"));
    EXPECT_FALSE(media.hasArtwork(""));
}

}  // namespace

}  // namespace browser_media_tests

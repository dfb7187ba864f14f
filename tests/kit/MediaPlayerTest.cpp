#include <gtest/gtest.h>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/messages/MediaPlayer.h"

namespace pontil {
namespace {

NetworkPacket mpris(JSONObject body) {
    return NetworkPacket(PacketType::mpris, std::move(body));
}
NetworkPacket mprisRequest(JSONObject body) {
    return NetworkPacket(PacketType::mprisRequest, std::move(body));
}

TEST(MediaPlayer, DefaultsOfASparsePacket) {
    auto p = MediaPlayer::fromPacket(mpris({{"player", "Spotify"}}));
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, MediaPlayer("Spotify"));
    EXPECT_TRUE(p->canPlay);
    EXPECT_TRUE(p->canPause);
    EXPECT_FALSE(p->canGoNext);
    EXPECT_FALSE(p->canGoPrevious);
    EXPECT_FALSE(p->canSeek);
    EXPECT_FALSE(p->volume);
    EXPECT_TRUE(MediaPlayer::fromPacket(mpris({{"player", ""}})));
}

TEST(MediaPlayer, IntegerFields) {
    struct Case {
        const char* name;
        JSONValue value;
        int64_t position;
        std::optional<int64_t> volume;
    };
    const Case cases[] = {
        {"integer", 1500, 1500, 1500},         {"zero fraction", 1500.0, 1500, 1500},
        {"fraction", 1500.5, 0, std::nullopt}, {"string", "1500", 0, std::nullopt},
        {"bool", true, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        auto p = MediaPlayer::fromPacket(
            mpris({{"player", "x"}, {"pos", c.value}, {"length", c.value}, {"volume", c.value}}));
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(p->position, c.position) << c.name;
        EXPECT_EQ(p->length, c.position) << c.name;
        EXPECT_EQ(p->volume, c.volume) << c.name;
    }
    auto missing = MediaPlayer::fromPacket(mpris({{"player", "x"}}));
    EXPECT_EQ(missing->position, 0);
}

TEST(MediaPlayer, FormsOfMpris) {
    struct Case {
        const char* name;
        JSONObject body;
        bool isPlayer;
        std::optional<std::string> albumArt;
        std::optional<std::vector<std::string>> playerList;
    };
    const Case cases[] = {
        {"album art",
         {{"player", "x"}, {"albumArtUrl", "file:///a.png"}, {"transferringAlbumArt", true}},
         false,
         "file:///a.png",
         std::nullopt},
        {"album art with empty url",
         {{"player", "x"}, {"albumArtUrl", ""}, {"transferringAlbumArt", true}},
         false,
         "",
         std::nullopt},
        {"album art without url",
         {{"player", "x"}, {"transferringAlbumArt", true}},
         false,
         std::nullopt,
         std::nullopt},
        {"flag false",
         {{"player", "x"}, {"albumArtUrl", "u"}, {"transferringAlbumArt", false}},
         true,
         std::nullopt,
         std::nullopt},
        {"flag as string",
         {{"player", "x"}, {"albumArtUrl", "u"}, {"transferringAlbumArt", "true"}},
         true,
         std::nullopt,
         std::nullopt},
        {"player list",
         {{"playerList", JSONArray{"a", 1, "b"}}, {"supportAlbumArtPayload", true}},
         false,
         std::nullopt,
         std::vector<std::string>{"a", "b"}},
        {"player list as string",
         {{"playerList", "a"}},
         false,
         std::nullopt,
         std::vector<std::string>{}},
        {"no player", {{"title", "t"}}, false, std::nullopt, std::nullopt},
        {"player not a string", {{"player", 3}}, false, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        NetworkPacket packet = mpris(c.body);
        EXPECT_EQ(MediaPlayer::fromPacket(packet).has_value(), c.isPlayer) << c.name;
        EXPECT_EQ(Media::albumArtUrl(packet), c.albumArt) << c.name;
        EXPECT_EQ(Media::playerList(packet), c.playerList) << c.name;
    }
    NetworkPacket otherType(PacketType::mprisRequest,
                            {{"player", "x"}, {"playerList", JSONArray{}}});
    EXPECT_FALSE(MediaPlayer::fromPacket(otherType));
    EXPECT_FALSE(Media::playerList(otherType));
}

TEST(MediaPlayer, ToPacketAndBack) {
    MediaPlayer p("Music");
    p.title = "Song";
    p.artist = "Band";
    p.isPlaying = true;
    p.position = 12000;
    p.length = 180000;
    p.canGoNext = true;
    NetworkPacket packet = p.toPacket();
    EXPECT_EQ(packet.type, PacketType::mpris);
    EXPECT_FALSE(packet.body.contains("volume"));
    EXPECT_FALSE(packet.body.contains("albumArtUrl"));
    EXPECT_FALSE(packet.body.contains("transferringAlbumArt"));
    EXPECT_EQ(packet.body.size(), 12u);
    EXPECT_EQ(MediaPlayer::fromPacket(packet), p);

    p.volume = 40;
    p.albumArtUrl = "https://host/a.jpg";
    EXPECT_EQ(MediaPlayer::fromPacket(p.toPacket()), p);
    auto empty = MediaPlayer::fromPacket(mpris({{"player", "x"}, {"albumArtUrl", ""}}));
    EXPECT_FALSE(empty->albumArtUrl);
}

TEST(MediaAction, RawValues) {
    EXPECT_EQ(MediaAction::fromRawValue("Pause"), MediaAction(MediaAction::pause));
    EXPECT_FALSE(MediaAction::fromRawValue("pause"));
    EXPECT_EQ(MediaAction(MediaAction::playPause).rawValue(), "PlayPause");
    for (MediaAction::Value v : MediaAction::allCases)
        EXPECT_EQ(MediaAction::fromRawValue(MediaAction(v).rawValue()), MediaAction(v));
}

TEST(MediaRequest, BuildersWriteOnlyTheirKeys) {
    struct Case {
        const char* name;
        MediaRequest request;
        JSONObject body;
    };
    const Case cases[] = {
        {"player list", MediaRequest::playerList(), {{"requestPlayerList", true}}},
        {"now playing",
         MediaRequest::nowPlaying("vlc"),
         {{"player", "vlc"}, {"requestNowPlaying", true}, {"requestVolume", true}}},
        {"command",
         MediaRequest::command("vlc", MediaAction::next),
         {{"player", "vlc"}, {"action", "Next"}}},
        {"seek", MediaRequest::seek("vlc", 90000), {{"player", "vlc"}, {"SetPosition", 90000}}},
        {"volume above",
         MediaRequest::setVolume("vlc", 150),
         {{"player", "vlc"}, {"setVolume", 100}}},
        {"volume below", MediaRequest::setVolume("vlc", -5), {{"player", "vlc"}, {"setVolume", 0}}},
        {"volume inside",
         MediaRequest::setVolume("vlc", 37),
         {{"player", "vlc"}, {"setVolume", 37}}},
        {"album art",
         MediaRequest::albumArt("vlc", "file:///x.png"),
         {{"player", "vlc"}, {"albumArtUrl", "file:///x.png"}}},
    };
    for (const Case& c : cases) {
        NetworkPacket packet = c.request.toPacket();
        EXPECT_EQ(packet.type, PacketType::mprisRequest) << c.name;
        EXPECT_EQ(packet.body, c.body) << c.name;
        EXPECT_EQ(MediaRequest::fromPacket(packet), c.request) << c.name;
    }
}

TEST(MediaRequest, Reading) {
    auto empty = MediaRequest::fromPacket(mprisRequest({}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, MediaRequest());
    EXPECT_FALSE(MediaRequest::fromPacket(mpris({})));

    auto loud = MediaRequest::fromPacket(mprisRequest({{"setVolume", 150}, {"SetPosition", 2.0}}));
    EXPECT_EQ(loud->volume, 150);
    EXPECT_EQ(loud->seekTo, 2);

    auto odd = MediaRequest::fromPacket(mprisRequest({{"player", 5},
                                                      {"action", "pause"},
                                                      {"requestPlayerList", "true"},
                                                      {"SetPosition", "10"},
                                                      {"setVolume", 1.5},
                                                      {"albumArtUrl", ""}}));
    ASSERT_TRUE(odd);
    EXPECT_FALSE(odd->player);
    EXPECT_FALSE(odd->action);
    EXPECT_FALSE(odd->wantsPlayerList);
    EXPECT_FALSE(odd->seekTo);
    EXPECT_FALSE(odd->volume);
    // In a request the empty address stays a value; in a player it is absent.
    EXPECT_EQ(odd->albumArtUrl, "");
    EXPECT_EQ(MediaRequest::fromPacket(mprisRequest({{"action", "Pause"}}))->action,
              MediaAction(MediaAction::pause));
}

TEST(Media, PlayerListAndAlbumArtPackets) {
    NetworkPacket list = Media::playerListPacket({"b", "a"});
    EXPECT_EQ(list.body,
              (JSONObject{{"playerList", JSONArray{"b", "a"}}, {"supportAlbumArtPayload", true}}));
    EXPECT_EQ(Media::playerList(list), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(Media::playerList(Media::playerListPacket({})), std::vector<std::string>{});
    EXPECT_FALSE(MediaPlayer::fromPacket(list));

    NetworkPacket art = Media::albumArtPacket("vlc", "file:///x.png");
    EXPECT_EQ(art.body, (JSONObject{{"player", "vlc"},
                                    {"albumArtUrl", "file:///x.png"},
                                    {"transferringAlbumArt", true}}));
    EXPECT_FALSE(art.payloadSize);
    EXPECT_EQ(Media::albumArtUrl(art), "file:///x.png");
    EXPECT_FALSE(MediaPlayer::fromPacket(art));
}

}  // namespace
}  // namespace pontil

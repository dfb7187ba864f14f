// The now-playing card's decisions: the subtitle, the three buttons, when
// the track shows, how full it is as time runs on, and where a seek goes.
#include <gtest/gtest.h>

#include "Pontil/media/NowPlayingCardLook.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;

MediaPlayer player(std::string name, std::string artist) {
    MediaPlayer p(std::move(name));
    p.artist = std::move(artist);
    p.title = "Song";
    return p;
}

TEST(NowPlayingCardLook, SubtitleLeavesOutEmptyParts) {
    struct Case {
        std::string artist, name, subtitle;
    };
    for (const auto& c : std::vector<Case>{{"Nina Simone", "Spotify", "Nina Simone \u00b7 Spotify"},
                                           {"", "Spotify", "Spotify"},
                                           {"Nina Simone", "", "Nina Simone"},
                                           {"", "", ""}})
        EXPECT_EQ(NowPlayingCardLook::subtitle(player(c.name, c.artist)), c.subtitle)
            << c.artist << " / " << c.name;
}

TEST(NowPlayingCardLook, ButtonsFollowThePlayer) {
    MediaPlayer p = player("VLC", "");
    p.isPlaying = true;
    p.canGoPrevious = true;
    p.canGoNext = false;
    auto b = NowPlayingCardLook::buttons(p);
    EXPECT_EQ(b[0].icon, Lucide::skipBack);
    EXPECT_TRUE(b[0].enabled);
    EXPECT_EQ(b[0].action, MediaAction::previous);
    EXPECT_EQ(b[1].icon, Lucide::pause);
    EXPECT_EQ(b[1].size, 17);
    EXPECT_EQ(b[1].action, MediaAction::playPause);
    EXPECT_FALSE(b[2].enabled) << "next without canGoNext";
    EXPECT_EQ(b[2].action, MediaAction::next);

    p.isPlaying = false;
    EXPECT_EQ(NowPlayingCardLook::buttons(p)[1].icon, Lucide::play);
    EXPECT_EQ(NowPlayingCardLook::buttons(p)[1].action, MediaAction::playPause);
    p.canPlay = p.canPause = false;
    EXPECT_FALSE(NowPlayingCardLook::buttons(p)[1].enabled);
    p.canPause = true;
    EXPECT_TRUE(NowPlayingCardLook::buttons(p)[1].enabled);
}

TEST(NowPlayingCardLook, TrackShowsOnlyWithALength) {
    MediaPlayer p = player("VLC", "");
    for (auto [length, shows] :
         std::vector<std::pair<int64_t, bool>>{{0, false}, {-5, false}, {1, true}}) {
        p.length = length;
        EXPECT_EQ(NowPlayingCardLook::showsTrack(p), shows) << length;
    }
}

TEST(NowPlayingCardLook, FractionRunsOnAndStopsFull) {
    const SysMillis reported{1'700'000'000'000ms};
    NowPlaying media{player("VLC", ""), reported, std::nullopt};
    media.player.isPlaying = true;
    media.player.position = 10'000;
    media.player.length = 12'000;
    EXPECT_DOUBLE_EQ(NowPlayingCardLook::fraction(media, reported), 10.0 / 12.0);
    EXPECT_DOUBLE_EQ(NowPlayingCardLook::fraction(media, reported + 1s), 11.0 / 12.0);
    EXPECT_DOUBLE_EQ(NowPlayingCardLook::fraction(media, reported + 2s), 1.0);
    EXPECT_DOUBLE_EQ(NowPlayingCardLook::fraction(media, reported + 60s), 1.0) << "stays full";
    media.player.isPlaying = false;
    EXPECT_DOUBLE_EQ(NowPlayingCardLook::fraction(media, reported + 60s), 10.0 / 12.0)
        << "a paused player does not run on";
}

TEST(NowPlayingCardLook, SeekTruncatesTowardZero) {
    EXPECT_EQ(NowPlayingCardLook::seekPosition(0.75, 200'000), 150'000);
    EXPECT_EQ(NowPlayingCardLook::seekPosition(0.5, 1'001), 500);
    EXPECT_EQ(NowPlayingCardLook::seekPosition(1.0, 90'000), 90'000);
    EXPECT_EQ(NowPlayingCardLook::seekPosition(0.0, 90'000), 0);
}

}  // namespace
}  // namespace pontil

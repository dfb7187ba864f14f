#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "Pontil/media/NowPlaying.h"
#include "Pontil/ui/Lucide.h"
#include "PontilKit/messages/MediaPlayer.h"

namespace pontil {

// What the now-playing card shows of one player and what its controls ask
// for: the subtitle, the three buttons, whether the progress track shows,
// how full it is and where a click on it seeks. The shared progress track's
// click rule lives here too. Plain functions; any thread.
struct NowPlayingCardLook {
    struct Button {
        Lucide icon;
        int size;
        bool enabled;
        MediaAction action;
    };

    // Artist and player name, the empty ones left out, joined by " · ".
    static std::string subtitle(const MediaPlayer& player);
    // Previous, play or pause, next.
    static std::array<Button, 3> buttons(const MediaPlayer& player);
    // The track shows only for a player with a length.
    static bool showsTrack(const MediaPlayer& player) { return player.length >= 1; }
    // The filled share at `at`, unclamped (the track clamps what it draws).
    static double fraction(const NowPlaying& media, SysMillis at);
    // The position in milliseconds a seek to `fraction` of `length` asks
    // for, truncated toward zero.
    static int64_t seekPosition(double fraction, int64_t length);
};

}  // namespace pontil

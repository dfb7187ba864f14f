#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "PontilKit/base/Clock.h"
#include "PontilKit/messages/MediaPlayer.h"

namespace pontil {

// One phone player as the views show it: the player, when its report came
// and the cached album art. A value; any thread.
struct NowPlaying {
    MediaPlayer player;
    SysMillis receivedAt{};
    std::optional<std::filesystem::path> artwork;

    // Milliseconds into the track at `at`: a playing player runs on from its
    // last report, up to its length when it has one.
    int64_t position(SysMillis at) const {
        if (!player.isPlaying) return player.position;
        int64_t sum = player.position + (at - receivedAt).count();
        return player.length >= 1 ? std::min(player.length, sum) : sum;
    }

    friend bool operator==(const NowPlaying&, const NowPlaying&) = default;
};

}  // namespace pontil

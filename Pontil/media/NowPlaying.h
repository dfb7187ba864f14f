#pragma once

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

    friend bool operator==(const NowPlaying&, const NowPlaying&) = default;
};

}  // namespace pontil

#include "Pontil/media/NowPlayingCardLook.h"

namespace pontil {

std::string NowPlayingCardLook::subtitle(const MediaPlayer& player) {
    std::string out;
    for (const std::string* part : {&player.artist, &player.name}) {
        if (part->empty()) continue;
        if (!out.empty()) out += " \u00b7 ";
        out += *part;
    }
    return out;
}

std::array<NowPlayingCardLook::Button, 3> NowPlayingCardLook::buttons(const MediaPlayer& player) {
    return {{
        {Lucide::skipBack, 13, player.canGoPrevious, MediaAction::previous},
        {player.isPlaying ? Lucide::pause : Lucide::play, 17, player.canPlay || player.canPause,
         MediaAction::playPause},
        {Lucide::skipForward, 13, player.canGoNext, MediaAction::next},
    }};
}

double NowPlayingCardLook::fraction(const NowPlaying& media, SysMillis at) {
    if (media.player.length < 1) return 0;
    return double(media.position(at)) / double(media.player.length);
}

int64_t NowPlayingCardLook::seekPosition(double fraction, int64_t length) {
    return static_cast<int64_t>(fraction * double(length));
}

}  // namespace pontil

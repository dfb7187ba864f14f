#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Pontil/media/TvSession.h"
#include "Pontil/ui/Lucide.h"
#include "PontilKit/tv/CastKind.h"
#include "PontilKit/tv/MediaFile.h"
#include "PontilKit/tv/TvRenderer.h"

namespace pontil {

class PlayOnTvModel;

// The play-on-TV card's faces, computed from the model's published members
// alone: the start tile, the TV picker for the picked file, what plays on a
// TV, or nothing. Plain functions and values; any thread.
struct PlayOnTvCardLook {
    // The members of the model the card reads.
    struct State {
        std::optional<TvSession> session;
        std::optional<MediaFile> picked;
        std::vector<TvRenderer> tvs;
        bool searching = false;
        std::optional<std::string> error;

        static State of(const PlayOnTvModel& model);
    };

    enum class Face { none, start, picker, playing };

    struct Start {
        std::string title;
        // The model's error, else the invitation.
        std::string subtitle;
        bool warns = false;
    };

    // What stands at the picker header's end, before the close button.
    enum class PickerAccessory { none, spinner, searchAgain };
    struct Picker {
        Lucide icon = Lucide::film;
        std::string name;
        std::string status;
        PickerAccessory accessory = PickerAccessory::none;
        // One row per TV, in the model's order.
        std::vector<TvRenderer> rows;
    };

    // The control before the stop button.
    enum class PlayingControl { none, spinner, playPause };
    struct Playing {
        Lucide icon = Lucide::film;
        std::string name;
        std::string on;
        PlayingControl control = PlayingControl::none;
        Lucide playPauseIcon = Lucide::pause;
        bool showsTrack = false;
        double fraction = 0;
    };

    static Face face(const State& state);
    static Start start(const State& state);
    // Only for a picked file.
    static Picker picker(const State& state);
    // Only for a session.
    static Playing playing(const TvSession& session);

    static Lucide icon(CastKind kind);
    // The milliseconds a seek to `fraction` of a session asks for.
    static int64_t seekPosition(double fraction, int64_t duration);
};

}  // namespace pontil

#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Pontil/comms/ActiveCall.h"
#include "Pontil/comms/HandsFreeAudio.h"
#include "Pontil/ui/Lucide.h"

namespace pontil {

// What the call card shows of the call and of the hands-free audio: the
// title, the status line and the round buttons by phase. Plain functions
// and values; any thread.
struct CallCardLook {
    // The members of the hands-free audio the card reads.
    struct Audio {
        HandsFreeAudio::Stage stage = HandsFreeAudio::Stage::noPhone;
        // The phone the audio is attached to.
        std::optional<std::string> phoneId;
        bool audioOnMac = false;

        static Audio of(const HandsFreeAudio& audio);
    };

    // The call's audio runs over this computer's hands-free link.
    static bool isHere(const ActiveCall& call, const Audio& audio);
    // ... and its sound plays here now.
    static bool isPlayingHere(const ActiveCall& call, const Audio& audio);

    // The contact's name, else the number; also the avatar's name.
    static std::string title(const ActiveCall& call);

    // The line under the title. While talking it is the elapsed time, a
    // dot, an icon and the place of the audio; otherwise one text.
    struct Status {
        std::string text;
        bool talking = false;
        std::string elapsed;
        Lucide icon = Lucide::smartphone;
        std::string place;
        friend bool operator==(const Status&, const Status&) = default;
    };
    static Status status(const ActiveCall& call, const Audio& audio,
                         std::chrono::system_clock::time_point now);
    // Whole seconds as "%d:%02d" without an hour field; negative reads 0.
    static std::string elapsed(std::chrono::system_clock::duration since);

    // The round buttons' colours, which the view takes from its theme.
    enum class Fill { red, green, thumb, primary, card, white };
    enum class Action { decline, answer, toggleMute, audioToPhone, audioToComputer, hangUp };
    struct Button {
        Lucide icon = Lucide::phone;
        Fill circle = Fill::thumb;
        Fill foreground = Fill::primary;
        std::string help;
        Action action = Action::answer;
        friend bool operator==(const Button&, const Button&) = default;
    };
    // Left to right.
    static std::vector<Button> buttons(const ActiveCall& call, const Audio& audio);
};

}  // namespace pontil

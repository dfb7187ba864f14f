#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Pontil/comms/HandsFreeAudio.h"
#include "Pontil/ui/Lucide.h"

namespace pontil {

// What the call-audio window and the panel's call-audio row show of the
// hands-free audio: the three setup steps, the hint under the active one,
// the row's subtitle, tile and control, and the waves' heights. Plain
// functions and values; any thread.
struct CallAudioLook {
    // The members of the hands-free audio the window and the row read.
    struct Audio {
        HandsFreeAudio::Stage stage = HandsFreeAudio::Stage::noPhone;
        std::optional<std::string> phoneName;
        // The phone said it is paired with this computer.
        bool phonePaired = false;
        bool audioOnMac = false;
        std::string macName = "this computer";
        // The Bluetooth settings were asked for and there was none to open.
        bool noSettingsProgram = false;

        static Audio of(const HandsFreeAudio& audio);
    };

    enum class StepState { pending, active, done };
    // Steps 1 to 3, in order.
    static std::array<StepState, 3> steps(const Audio& audio);
    static const std::array<std::string, 3>& stepTitles();

    // What a hint's button does.
    enum class Action { none, openBluetoothSettings, refresh, pair, retry };
    struct Hint {
        // 1 to 3: the step it stands under.
        int step = 1;
        Lucide icon = Lucide::check;
        std::string text;
        std::string button;
        Action action = Action::none;
        // A spinner in place of the icon.
        bool isBusy = false;
        bool isWarning = false;
        friend bool operator==(const Hint&, const Hint&) = default;
    };
    // The hint of the active step; none when no step is active.
    static std::optional<Hint> hint(const Audio& audio);
    // Added to a hint whose button found no Bluetooth settings program.
    static constexpr std::string_view kNoSettingsProgram =
        "No Bluetooth settings program was found; use your desktop's Bluetooth tool.";

    // The panel row.
    static std::string rowSubtitle(const Audio& audio);
    // A switch in place of "Set up".
    static bool rowHasSwitch(const Audio& audio);
    static Lucide rowIcon(const Audio& audio);
    // The tile and its icon take the "ok" colours.
    static bool rowIsReady(const Audio& audio);

    // The hero's 11 bars at `t` seconds since 1 January 2001: moving when
    // live, flat at 6 otherwise.
    static constexpr int kBars = 11;
    static std::array<double, kBars> waveHeights(bool isLive, double t);

  private:
    static std::optional<Hint> settingsHint(const Audio& audio);
};

}  // namespace pontil

#include "Pontil/comms/CallAudioLook.h"

#include <cmath>

namespace pontil {

namespace {

using AudioStageKind = HandsFreeAudio::Stage::Kind;
using AudioStepState = CallAudioLook::StepState;

}  // namespace

CallAudioLook::Audio CallAudioLook::Audio::of(const HandsFreeAudio& audio) {
    Audio out;
    out.stage = *audio.stage;
    out.phoneName = *audio.phoneName;
    out.phonePaired = audio.status && audio.status->paired;
    out.audioOnMac = *audio.audioOnMac;
    out.macName = audio.macName();
    out.noSettingsProgram = *audio.noSettingsProgram;
    return out;
}

const std::array<std::string, 3>& CallAudioLook::stepTitles() {
    static const std::array<std::string, 3> titles{
        "Turn on Bluetooth", "Pair your phone with this computer", "Connect for calls"};
    return titles;
}

std::array<AudioStepState, 3> CallAudioLook::steps(const Audio& audio) {
    switch (audio.stage.kind) {
        case AudioStageKind::noPhone:
        case AudioStageKind::checking:
            return {AudioStepState::pending, AudioStepState::pending, AudioStepState::pending};
        case AudioStageKind::macOff:
        case AudioStageKind::phoneOff:
        case AudioStageKind::notAllowed:
            return {AudioStepState::active, AudioStepState::pending, AudioStepState::pending};
        case AudioStageKind::notPaired:
        case AudioStageKind::pairing:
            return {AudioStepState::done, AudioStepState::active, AudioStepState::pending};
        case AudioStageKind::paused:
        case AudioStageKind::connecting:
            return {AudioStepState::done, AudioStepState::done, AudioStepState::active};
        case AudioStageKind::ready:
            return {AudioStepState::done, AudioStepState::done, AudioStepState::done};
        case AudioStageKind::failed:
            if (audio.phonePaired)
                return {AudioStepState::done, AudioStepState::done, AudioStepState::active};
            return {AudioStepState::done, AudioStepState::active, AudioStepState::pending};
    }
    return {AudioStepState::pending, AudioStepState::pending, AudioStepState::pending};
}

std::optional<CallAudioLook::Hint> CallAudioLook::hint(const Audio& audio) {
    auto hint = settingsHint(audio);
    // A button that found nothing to open says so instead of staying silent.
    if (hint && hint->action == Action::openBluetoothSettings && audio.noSettingsProgram) {
        if (!hint->text.ends_with('.')) hint->text += '.';
        hint->text += " " + std::string(kNoSettingsProgram);
        hint->button = "Check again";
        hint->action = Action::refresh;
    }
    return hint;
}

std::optional<CallAudioLook::Hint> CallAudioLook::settingsHint(const Audio& audio) {
    const std::string& mac = audio.macName;
    switch (audio.stage.kind) {
        case AudioStageKind::macOff:
            return Hint{1, Lucide::laptop, "Turn on Bluetooth on this computer",
                        "Open Bluetooth Settings", Action::openBluetoothSettings};
        case AudioStageKind::phoneOff:
            return Hint{1, Lucide::smartphone, "Turn on Bluetooth on your phone", "Check again",
                        Action::refresh};
        case AudioStageKind::notAllowed:
            return Hint{1, Lucide::hand, "Allow Nearby devices in Pontil on your phone",
                        "Check again", Action::refresh};
        case AudioStageKind::notPaired:
            return Hint{2, Lucide::link, "Pair your phone with " + mac, "Pair", Action::pair};
        case AudioStageKind::pairing:
            return Hint{2,
                        Lucide::link,
                        "Confirm the code on both screens. Nothing showing? Pick " + mac +
                            " in your phone's Bluetooth settings.",
                        "Open Bluetooth Settings",
                        Action::openBluetoothSettings,
                        true};
        case AudioStageKind::paused:
            return Hint{3, Lucide::circlePause,
                        "You're paired. Now turn on \u201CUse this computer for calls\u201D.", "",
                        Action::none};
        case AudioStageKind::connecting:
            return Hint{3,
                        Lucide::link,
                        "Connecting to " + audio.phoneName.value_or("your phone") + "\u2026",
                        "",
                        Action::none,
                        true};
        case AudioStageKind::failed:
            if (audio.phonePaired)
                return Hint{3,           Lucide::triangleAlert, audio.stage.text,
                            "Try again", Action::retry,         false,
                            true};
            return Hint{
                2, Lucide::triangleAlert, audio.stage.text, "Try again", Action::pair, false, true};
        case AudioStageKind::noPhone:
        case AudioStageKind::checking:
        case AudioStageKind::ready:
            break;
    }
    return std::nullopt;
}

std::string CallAudioLook::rowSubtitle(const Audio& audio) {
    switch (audio.stage.kind) {
        case AudioStageKind::pairing:
            return "Confirm the code on both screens";
        case AudioStageKind::paused:
            return "Off, so calls stay on your phone";
        case AudioStageKind::connecting:
            return "Connecting over Bluetooth\u2026";
        case AudioStageKind::ready:
            return audio.audioOnMac ? "Playing on this computer" : "Calls play on this computer";
        case AudioStageKind::failed:
            return "Something needs your attention";
        default:
            return "Hear and answer calls here";
    }
}

bool CallAudioLook::rowHasSwitch(const Audio& audio) {
    auto kind = audio.stage.kind;
    return kind == AudioStageKind::paused || kind == AudioStageKind::connecting ||
           kind == AudioStageKind::ready;
}

Lucide CallAudioLook::rowIcon(const Audio& audio) {
    return audio.audioOnMac ? Lucide::audioLines : Lucide::headphones;
}

bool CallAudioLook::rowIsReady(const Audio& audio) {
    return audio.stage.kind == AudioStageKind::ready;
}

std::array<double, CallAudioLook::kBars> CallAudioLook::waveHeights(bool isLive, double t) {
    std::array<double, kBars> heights{};
    for (int i = 0; i < kBars; ++i)
        heights[size_t(i)] = isLive ? std::abs(std::sin(4 * t + 0.7 * i)) * 22 + 8 : 6;
    return heights;
}

}  // namespace pontil

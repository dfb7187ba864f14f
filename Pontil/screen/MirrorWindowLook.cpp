#include "Pontil/screen/MirrorWindowLook.h"

namespace pontil::MirrorWindowLook {

bool showsCard(ScreenPhase phase) {
    return phase != ScreenPhase::live;
}

std::string_view cardIcon(ScreenPhase phase) {
    return phase == ScreenPhase::ended ? "unplug" : "cast";
}

std::string cardTitle(ScreenPhase phase, const std::string& deviceName) {
    switch (phase) {
        case ScreenPhase::idle:
            return "Not mirroring";
        case ScreenPhase::ended:
            return "Mirroring stopped";
        default:
            return "Allow on " + deviceName;
    }
}

std::string_view cardDetail(ScreenPhase phase) {
    switch (phase) {
        case ScreenPhase::idle:
            return "Start it from Mirror in the Pontil menu.";
        case ScreenPhase::ended:
            return "Your phone stopped sharing its screen or disconnected.";
        default:
            return "Tap the notification on your phone, then \"Start now\".";
    }
}

bool showsSpinner(ScreenPhase phase) {
    return phase == ScreenPhase::waiting;
}

bool showsTryAgain(ScreenPhase phase, bool hasDevice) {
    return phase == ScreenPhase::ended && hasDevice;
}

bool controlsEnabled(ScreenPhase phase) {
    return phase == ScreenPhase::live;
}

std::string_view muteIcon(bool muted) {
    return muted ? "volume-x" : "volume-2";
}

std::string_view muteTip(bool muted) {
    return muted ? "Play the phone's sound" : "Mute the phone's sound";
}

}  // namespace pontil::MirrorWindowLook

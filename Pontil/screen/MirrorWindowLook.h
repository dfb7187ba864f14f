#pragma once

#include <string>
#include <string_view>

#include "Pontil/screen/ScreenPhase.h"

namespace pontil {

// What the mirror window shows for a phase: the status card over the video
// while the phone is not live, and the control bar. Plain functions.
namespace MirrorWindowLook {

inline constexpr std::string_view kTitle = "Phone screen";
inline constexpr int kWidth = 400;
inline constexpr int kHeight = 820;
// Where the window's place is kept.
inline constexpr std::string_view kPlaceKey = "PhoneScreen";

bool showsCard(ScreenPhase phase);
// Lucide icon names.
std::string_view cardIcon(ScreenPhase phase);
std::string cardTitle(ScreenPhase phase, const std::string& deviceName);
std::string_view cardDetail(ScreenPhase phase);
bool showsSpinner(ScreenPhase phase);
bool showsTryAgain(ScreenPhase phase, bool hasDevice);
bool controlsEnabled(ScreenPhase phase);
std::string_view muteIcon(bool muted);
std::string_view muteTip(bool muted);

}  // namespace MirrorWindowLook

}  // namespace pontil

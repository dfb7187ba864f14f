#pragma once

#include <optional>
#include <string_view>

#include "PontilKit/tv/SoapCall.h"

namespace pontil {

// The volume actions of the UPnP RenderingControl service.
namespace RenderingControl {

inline constexpr std::string_view service = "urn:schemas-upnp-org:service:RenderingControl:1";
inline constexpr std::string_view servicePrefix = "urn:schemas-upnp-org:service:RenderingControl:";

SoapCall getVolume();
// The level is clamped to 0...100.
SoapCall setVolume(int volume);

// Reads CurrentVolume from a GetVolume reply body, unclamped.
std::optional<int> volume(std::string_view body);

}  // namespace RenderingControl
}  // namespace pontil

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "PontilKit/tv/CastPosition.h"
#include "PontilKit/tv/CastState.h"
#include "PontilKit/tv/SoapCall.h"

namespace pontil {

// The AVTransport actions sent to UPnP renderers and the readers of their
// replies.
namespace AvTransport {

inline constexpr std::string_view service = "urn:schemas-upnp-org:service:AVTransport:1";
inline constexpr std::string_view servicePrefix = "urn:schemas-upnp-org:service:AVTransport:";

SoapCall setUri(std::string_view url, std::string_view title, std::string_view mime,
                std::optional<int64_t> size);
SoapCall play();
SoapCall pause();
SoapCall stop();
SoapCall seek(int64_t positionMillis);
SoapCall positionInfo();
SoapCall transportInfo();

// The DIDL-Lite item describing a media address, on one line.
std::string metadata(std::string_view url, std::string_view title, std::string_view mime,
                     std::optional<int64_t> size);

// Milliseconds as h:mm:ss (hours neither padded nor wrapped).
std::string time(int64_t millis);
// h:mm:ss with an optional fraction of a second, to milliseconds.
std::optional<int64_t> parseTime(std::string_view text);

// Readers of the GetPositionInfo and GetTransportInfo reply bodies.
std::optional<CastPosition> position(std::string_view body);
std::optional<CastState> state(std::string_view body);

}  // namespace AvTransport
}  // namespace pontil

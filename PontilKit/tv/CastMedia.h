#pragma once

#include <cstdint>
#include <optional>

#include "PontilKit/tv/CastPosition.h"
#include "PontilKit/tv/CastState.h"

namespace pontil {

// The first media status entry of a MEDIA_STATUS message; each field is
// empty when the receiver left it out. A value type; any thread.
struct CastMedia {
    std::optional<int64_t> mediaSessionId;  // PLAY, PAUSE, STOP and SEEK go to it
    std::optional<CastState> state;
    std::optional<CastPosition> position;

    friend bool operator==(const CastMedia&, const CastMedia&) = default;
};

}  // namespace pontil

#pragma once

#include <cstdint>
#include <string>

#include "PontilKit/tv/CastKind.h"
#include "PontilKit/tv/CastState.h"
#include "PontilKit/tv/TvRenderer.h"

namespace pontil {

// What plays, or is being started, on one TV. A value; the kind takes no
// part in equality.
struct TvSession {
    TvRenderer tv;
    std::string name;  // the picked file's name, or the title given with an address
    CastKind kind = CastKind::video;
    CastState state = CastState::loading;
    int64_t position = 0;  // milliseconds
    int64_t duration = 0;  // milliseconds; 0 until the TV reports one

    friend bool operator==(const TvSession& a, const TvSession& b) {
        return a.tv == b.tv && a.name == b.name && a.state == b.state && a.position == b.position &&
               a.duration == b.duration;
    }
};

}  // namespace pontil

#pragma once

#include <cstdint>

namespace pontil {

// Where playback on a TV stands, in milliseconds from the start of the
// media. A duration of 0 means the TV did not report one.
struct CastPosition {
    int64_t position = 0;
    int64_t duration = 0;

    friend bool operator==(const CastPosition&, const CastPosition&) = default;
};

}  // namespace pontil

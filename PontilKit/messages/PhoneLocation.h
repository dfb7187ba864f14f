#pragma once

#include <cstdint>
#include <optional>

#include "PontilKit/base/NetworkPacket.h"

namespace pontil {

// One position report of "pontil.location".
struct PhoneLocation {
    double latitude = 0;   // degrees, -90...90
    double longitude = 0;  // degrees, -180...180
    double accuracy = 0;   // metres; 0 when the phone gives none
    int64_t time = 0;      // milliseconds since 1970; 0 when the phone gives none

    static NetworkPacket request();
    // Needs both coordinates as numbers within range; accuracy and time
    // default to 0.
    static std::optional<PhoneLocation> fromPacket(const NetworkPacket& packet);
    NetworkPacket toPacket() const;

    friend bool operator==(const PhoneLocation&, const PhoneLocation&) = default;
};

// Makes the phone ring.
namespace FindMyPhone {
NetworkPacket request();
}

}  // namespace pontil

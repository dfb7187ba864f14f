#pragma once

#include <chrono>
#include <string>

#include "PontilKit/messages/PhoneLocation.h"

namespace pontil {

// What the find card shows of a phone's position: how wide the map opens
// and the line under it ("Within 12 m · just now"), and where "Open in
// Maps" leads. Computed afresh at each drawing; the card keeps nothing.
// Main thread only (the relative time's formatter).
struct FindCardLook {
    using Date = std::chrono::system_clock::time_point;

    static constexpr double kLeastSpanMetres = 400;

    // The map's north-south and east-west extent: six times the accuracy,
    // at least 400 m; 400 m when the accuracy is no number.
    double spanMetres = kLeastSpanMetres;
    std::string detail;

    static FindCardLook of(const PhoneLocation& location, Date now);

    // The point for the desktop's map application, named.
    static std::string geoUri(const PhoneLocation& location, const std::string& name);
    // The OpenStreetMap page of the point, for a desktop without one.
    static std::string mapPage(const PhoneLocation& location);
};

}  // namespace pontil

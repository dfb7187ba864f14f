#pragma once

#include <string>

#include "PontilKit/base/DeviceType.h"
#include "PontilKit/messages/PontDrop.h"

namespace pontil {

// An incoming PontDrop offer waiting for the user; the offer's id is its
// identity. A value; any thread.
struct PontDropAsk {
    PontDrop::Offer offer;
    std::string deviceName;
    DeviceType deviceType = DeviceType::phone;
    bool isPaired = false;

    // One line about what is offered: "IMG_1.HEIC · 2.0 MB", "3 photos · …",
    // "3 files · …"; without items the text's first non-empty line.
    std::string summary() const;
    // One of the seven photo extensions, in any case.
    static bool isPhoto(const std::string& name);

    friend bool operator==(const PontDropAsk&, const PontDropAsk&) = default;
};

}  // namespace pontil

#pragma once

#include <optional>
#include <string>

#include "Pontil/media/NowPlaying.h"
#include "Pontil/platform/LinkMedium.h"
#include "PontilKit/base/DeviceType.h"
#include "PontilKit/link/PairingStateMachine.h"
#include "PontilKit/link/PhoneFeatures.h"
#include "PontilKit/messages/BatteryStatus.h"
#include "PontilKit/messages/ConnectivityReport.h"
#include "PontilKit/messages/PhoneLocation.h"

namespace pontil {

// One connected device as the views show it: the only form in which views
// see devices. A value copied out of the registry, the device and the
// plugins' tables at the last publish(); any thread.
struct DeviceState {
    std::string id;
    std::string name;
    DeviceType type = DeviceType::desktop;
    // The peer's network address as the link knows it, and whether this
    // computer reaches it over Wi-Fi.
    std::string host;
    LinkMedium medium = LinkMedium::unknown;
    PairState pairState = PairState::notPaired;
    // The eight-character pairing code while a pairing is asked either way.
    std::optional<std::string> code;
    std::optional<BatteryStatus> battery;
    // The strongest signal of the last report.
    std::optional<CellSignal> signal;
    std::optional<NowPlaying> media;
    std::optional<PhoneLocation> location;
    bool canPontDrop = false;
    PhoneFeatures features;
    bool canRing = false;
    bool takesNotifications = false;
    // Derived from `pairState`, kept for the views' convenience.
    bool isPaired = false;

    friend bool operator==(const DeviceState&, const DeviceState&) = default;
};

}  // namespace pontil

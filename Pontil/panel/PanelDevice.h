#pragma once

#include <optional>
#include <string>

#include "Pontil/platform/LinkMedium.h"
#include "PontilKit/base/DeviceType.h"
#include "PontilKit/link/PairingStateMachine.h"
#include "PontilKit/link/PhoneFeatures.h"
#include "PontilKit/messages/BatteryStatus.h"
#include "PontilKit/messages/ConnectivityReport.h"

namespace pontil {

// What the panel's cards read of one connected device: the core copies it
// out of its published device state. A plain value; any thread.
struct PanelDevice {
    std::string id;
    std::string name;
    DeviceType type = DeviceType::phone;
    PairState pairState = PairState::notPaired;
    // The pairing code while a pairing is asked either way.
    std::optional<std::string> code;
    std::optional<BatteryStatus> battery;
    std::optional<CellSignal> signal;
    PhoneFeatures features;
    bool canRing = false;
    LinkMedium medium = LinkMedium::unknown;
};

}  // namespace pontil

#pragma once

#include <string>

#include "PontilKit/DeviceType.h"
#include "PontilKit/PairingStateMachine.h"

namespace pontil {

// One connected device as the views show it.
struct DeviceState {
    std::string id;
    std::string name;
    DeviceType type = DeviceType::desktop;
    PairState pairState = PairState::notPaired;
    bool isPaired = false;

    friend bool operator==(const DeviceState&, const DeviceState&) = default;
};

}  // namespace pontil

#pragma once

#include <optional>
#include <string>

#include "PontilKit/link/PairingStateMachine.h"
#include "PontilKit/messages/BatteryStatus.h"

namespace pontil {

// One row of the "Also nearby" section: its status line, its trailing
// control, whether it takes PontDrop drops and whether the picture pulses.
// A value built from the device's published state and this computer's
// offer to it; pure, any thread.
struct NearbyRow {
    // This computer's PontDrop offer to the device, as far as the row shows
    // it.
    struct Offer {
        std::string status;
        bool waiting = false;
    };
    enum class Action { pair, spinner, notNow, show };

    PairState pairState = PairState::notPaired;
    bool canPontDrop = false;
    std::optional<BatteryStatus> battery;
    std::optional<Offer> offer;

    std::string status() const;
    Action action() const { return actionFor(pairState); }
    // A device that is not paired but takes offers gets the PontDrop button
    // and is a drop target.
    bool droppable() const { return canPontDrop && pairState == PairState::notPaired; }
    // Radar rings while an offer waits for the device's answer.
    bool pulses() const { return offer && offer->waiting; }

    static Action actionFor(PairState state);
    // The button's title; empty for the spinner.
    static std::string title(Action action);
};

}  // namespace pontil

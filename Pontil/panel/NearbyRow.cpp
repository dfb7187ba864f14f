#include "Pontil/panel/NearbyRow.h"

namespace pontil {

std::string NearbyRow::status() const {
    if (offer) return offer->status;
    switch (pairState) {
        case PairState::notPaired:
            return canPontDrop ? "Not paired yet. Drop files to send." : "Not paired";
        case PairState::requested:
            return "Waiting for it to accept";
        case PairState::requestedByPeer:
            return "Wants to pair next";
        case PairState::paired:
            break;
    }
    if (!battery) return "Paired";
    return "Paired \u00B7 " + std::to_string(battery->charge) + "%";
}

NearbyRow::Action NearbyRow::actionFor(PairState state) {
    switch (state) {
        case PairState::notPaired:
            return Action::pair;
        case PairState::requested:
            return Action::spinner;
        case PairState::requestedByPeer:
            return Action::notNow;
        case PairState::paired:
            break;
    }
    return Action::show;
}

std::string NearbyRow::title(Action action) {
    switch (action) {
        case Action::pair:
            return "Pair";
        case Action::notNow:
            return "Not now";
        case Action::show:
            return "Show";
        case Action::spinner:
            break;
    }
    return {};
}

}  // namespace pontil

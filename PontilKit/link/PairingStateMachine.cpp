#include "PontilKit/link/PairingStateMachine.h"

#include "PontilKit/base/PacketType.h"

namespace pontil {

namespace {

// Differences are taken in 128 bits so no clock value can overflow them.
__int128 wide(SysSeconds t) {
    return t.time_since_epoch().count();
}

}  // namespace

PairingStateMachine::PairingStateMachine(PairState state, std::chrono::seconds timeout,
                                         std::chrono::seconds maxClockSkew, bool allowed)
    : state_(allowed ? state : PairState::notPaired),
      timeout_(timeout),
      maxClockSkew_(maxClockSkew),
      allowed_(allowed) {}

NetworkPacket PairingStateMachine::pairPacket(bool pair, std::optional<SysSeconds> timestamp) {
    JSONObject body{{"pair", JSONValue(pair)}};
    if (timestamp) body.emplace("timestamp", JSONValue(timestamp->time_since_epoch().count()));
    return NetworkPacket(PacketType::pair, std::move(body));
}

PairAction PairingStateMachine::requestPair(SysSeconds now) {
    if (!allowed_) return PairAction::none();
    switch (state_) {
        case PairState::notPaired:
            state_ = PairState::requested;
            requestedAt_ = now;
            requestTimestamp_ = now;
            return PairAction::send(pairPacket(true, now));
        case PairState::requestedByPeer:
            state_ = PairState::paired;
            return PairAction::send(pairPacket(true));
        default:
            return PairAction::none();
    }
}

PairAction PairingStateMachine::accept() {
    if (state_ != PairState::requestedByPeer) return PairAction::none();
    state_ = PairState::paired;
    return PairAction::send(pairPacket(true));
}

PairAction PairingStateMachine::reject() {
    if (state_ != PairState::requestedByPeer) return PairAction::none();
    state_ = PairState::notPaired;
    return PairAction::send(pairPacket(false));
}

PairAction PairingStateMachine::unpair() {
    if (state_ == PairState::notPaired) return PairAction::none();
    state_ = PairState::notPaired;
    return PairAction::send(pairPacket(false));
}

PairAction PairingStateMachine::tick(SysSeconds now) {
    if (state_ == PairState::requested &&
        wide(now) - wide(requestedAt_) > __int128(timeout_.count())) {
        // Dropped here only, with nothing sent: the peer's prompt waits for
        // its user, and a late answer to it is refused as any answer is.
        state_ = PairState::notPaired;
        return PairAction::unpaired();
    }
    return PairAction::none();
}

PairAction PairingStateMachine::handle(const NetworkPacket& packet, SysSeconds now) {
    if (packet.type != PacketType::pair || packet.body.empty()) return PairAction::none();
    auto pair = packet.readBool("pair");
    if (!pair) return PairAction::none();

    if (!*pair) {
        if (state_ == PairState::notPaired) return PairAction::none();
        state_ = PairState::notPaired;
        return PairAction::unpaired();
    }
    switch (state_) {
        case PairState::notPaired: {
            auto timestamp = packet.readInt("timestamp");
            __int128 skew = timestamp ? wide(now) - __int128(*timestamp) : 0;
            if (skew < 0) skew = -skew;
            if (!allowed_ || !timestamp || skew > __int128(maxClockSkew_.count()))
                return PairAction::send(pairPacket(false));
            state_ = PairState::requestedByPeer;
            requestTimestamp_ = SysSeconds(std::chrono::seconds(*timestamp));
            return PairAction::askUser();
        }
        case PairState::requested:
            state_ = PairState::paired;
            return PairAction::paired();
        case PairState::requestedByPeer:
            return PairAction::none();
        case PairState::paired:
            // A request (it carries its timestamp) is confirmed again; an
            // answer is never answered, or two paired devices would confirm
            // each other for ever.
            if (!packet.readInt("timestamp")) return PairAction::none();
            return PairAction::send(pairPacket(true));
    }
    return PairAction::none();
}

}  // namespace pontil

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "PontilKit/base/Clock.h"
#include "PontilKit/base/NetworkPacket.h"

namespace pontil {

enum class PairState : uint8_t { notPaired, requested, requestedByPeer, paired };

// What the owner of a pairing state machine does next.
struct PairAction {
    enum class Kind : uint8_t { send, none, askUser, paired, unpaired };

    Kind kind = Kind::none;
    std::optional<NetworkPacket> packet;  // only for `send`

    static PairAction send(NetworkPacket packet) { return {Kind::send, std::move(packet)}; }
    static PairAction none() { return {Kind::none, std::nullopt}; }
    static PairAction askUser() { return {Kind::askUser, std::nullopt}; }
    static PairAction paired() { return {Kind::paired, std::nullopt}; }
    static PairAction unpaired() { return {Kind::unpaired, std::nullopt}; }

    friend bool operator==(const PairAction&, const PairAction&) = default;
};

// The pairing state of one peer. Not thread-safe: its owner calls it under
// its own lock and carries out the returned action after releasing it. Times
// are wall-clock seconds given by the caller; there is no timer
// inside, the owner calls tick(). A request carries its "timestamp", an
// answer does not; a paired machine confirms a request again but leaves an
// answer unanswered.
class PairingStateMachine {
  public:
    // Starts in `state` only when pairing is allowed, else in notPaired.
    PairingStateMachine(PairState state, std::chrono::seconds timeout,
                        std::chrono::seconds maxClockSkew, bool allowed);

    PairState state() const { return state_; }
    // This side's request time, or the timestamp the peer's request carried.
    SysSeconds requestTimestamp() const { return requestTimestamp_; }

    PairAction requestPair(SysSeconds now);
    PairAction accept();
    PairAction reject();
    PairAction unpair();
    // Ends this side's own request once it is older than the time-out,
    // with `unpaired`: nothing is sent.
    PairAction tick(SysSeconds now);
    PairAction handle(const NetworkPacket& packet, SysSeconds now);

    // {"pair": pair} with "timestamp" (whole seconds since 1970) when given.
    static NetworkPacket pairPacket(bool pair, std::optional<SysSeconds> timestamp = std::nullopt);

  private:
    PairState state_;
    SysSeconds requestTimestamp_{};
    SysSeconds requestedAt_{};
    std::chrono::seconds timeout_;
    std::chrono::seconds maxClockSkew_;
    bool allowed_;
};

}  // namespace pontil

// Pairing driven by an arbitrary sequence of user steps, clock moves and
// received packets: every answer must fit the state it leaves behind, and no
// sequence may skip a step (paired only after both sides said yes).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/link/PairingStateMachine.h"

using namespace pontil;

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool empty() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int64_t wide() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
        return int64_t(v);
    }
};

SysSeconds at(int64_t s) {
    return SysSeconds(std::chrono::seconds(s));
}

// `now` moved by `by` seconds, held at the ends of the range: the clock may
// stand at either end already.
int64_t movedSaturating(int64_t now, int64_t by) {
    int64_t out = 0;
    if (!__builtin_add_overflow(now, by, &out)) return out;
    return by < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

int64_t pick(Input& in, int64_t now) {
    switch (in.byte() % 6) {
        case 0:
            return now;
        case 1:
            return movedSaturating(now, -int64_t(in.byte()));
        case 2:
            return movedSaturating(now, int64_t(in.byte()) * 60);
        case 3:
            return std::numeric_limits<int64_t>::min();
        case 4:
            return std::numeric_limits<int64_t>::max();
        default:
            return in.wide();
    }
}

// Steps a state may take in one call, whatever the call.
bool allowedStep(PairState from, PairState to) {
    if (from == to) return true;
    switch (from) {
        case PairState::notPaired:
            return to == PairState::requested || to == PairState::requestedByPeer;
        case PairState::requested:
        case PairState::requestedByPeer:
            return to == PairState::paired || to == PairState::notPaired;
        case PairState::paired:
            return to == PairState::notPaired;
    }
    return false;
}

void check(const PairAction& action, PairState from, const PairingStateMachine& machine,
           bool allowed) {
    PairState to = machine.state();
    if (!allowedStep(from, to)) std::abort();
    if (!allowed && to != PairState::notPaired) std::abort();
    switch (action.kind) {
        case PairAction::Kind::askUser:
            if (to != PairState::requestedByPeer || from != PairState::notPaired) std::abort();
            break;
        case PairAction::Kind::paired:
            if (to != PairState::paired || from != PairState::requested) std::abort();
            break;
        case PairAction::Kind::unpaired:
            if (to != PairState::notPaired || from == PairState::notPaired) std::abort();
            break;
        case PairAction::Kind::send: {
            if (!action.packet || action.packet->type != PacketType::pair) std::abort();
            auto pair = action.packet->readBool("pair");
            if (!pair) std::abort();
            if (!*pair && to != PairState::notPaired) std::abort();
            if (*pair && to != PairState::requested && to != PairState::paired) std::abort();
            auto stamp = action.packet->readInt("timestamp");
            if (stamp && (to != PairState::requested ||
                          *stamp != machine.requestTimestamp().time_since_epoch().count()))
                std::abort();
            break;
        }
        case PairAction::Kind::none:
            if (to != from) std::abort();
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    PairState initial = PairState(in.byte() % 4);
    const int64_t timeouts[] = {30, 0, -1, std::numeric_limits<int64_t>::max()};
    int64_t timeout = timeouts[in.byte() % 4];
    int64_t skew = timeouts[in.byte() % 4];
    bool allowed = in.byte() & 1;
    int64_t now = 1'700'000'000;
    PairingStateMachine machine(initial, std::chrono::seconds(timeout), std::chrono::seconds(skew),
                                allowed);
    if (!allowed && machine.state() != PairState::notPaired) std::abort();
    int64_t requestedAt = 0;

    for (int steps = 0; !in.empty() && steps < 256; ++steps) {
        PairState from = machine.state();
        PairAction action;
        switch (in.byte() % 8) {
            case 0:
                action = machine.requestPair(at(now));
                if (from == PairState::notPaired && machine.state() == PairState::requested)
                    requestedAt = now;
                break;
            case 1:
                action = machine.accept();
                break;
            case 2:
                action = machine.reject();
                break;
            case 3:
                action = machine.unpair();
                break;
            case 4:
                action = machine.tick(at(now));
                if (action.kind == PairAction::Kind::unpaired &&
                    __int128(now) - __int128(requestedAt) <= __int128(timeout))
                    std::abort();  // gave up before the time-out
                break;
            case 5:
                now = pick(in, now);  // the fake clock jumps anywhere, backwards too
                continue;
            case 6: {
                uint8_t shape = in.byte();
                std::optional<SysSeconds> stamp;
                if (shape & 2) stamp = at(pick(in, now));
                action = machine.handle(PairingStateMachine::pairPacket(shape & 1, stamp), at(now));
                break;
            }
            default: {
                // Any received line, pair-typed or not.
                size_t length = in.byte();
                std::string line(reinterpret_cast<const char*>(data + in.at),
                                 std::min(length, size - std::min(in.at, size)));
                in.at += line.size();
                NetworkPacket packet;
                try {
                    packet = NetworkPacket::parse(line);
                } catch (const ProtocolError&) {
                    continue;
                }
                action = machine.handle(packet, at(now));
                if (packet.type != PacketType::pair && machine.state() != from) std::abort();
                break;
            }
        }
        check(action, from, machine, allowed);
    }
    return 0;
}

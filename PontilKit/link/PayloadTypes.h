#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/base/Result.h"

namespace pontil {

// The callbacks and options of payload transfers, apart from the transfer
// itself so that its callers see no networking headers. Each callback runs
// on a payload thread.

// Called once with the outcome: success, or the reason it failed.
using PayloadCompletion = std::function<void(Result<void>)>;
// Called with each chunk's byte count (not a running total).
using PayloadProgress = std::function<void(int64_t)>;
// Takes one fetched chunk; an error ends the fetch.
using PayloadDataSink = std::function<std::optional<ProtocolError>(std::span<const uint8_t>)>;
// Asked once a file fetch has every byte written and synced, before the
// sender is let go: an error says the file was not kept after all (its
// name went to another file, say), which fails the fetch and drops the
// connection with a reset, so the sender counts the send failed too.
using PayloadKept = std::function<std::optional<ProtocolError>()>;

// One offer, as its maker holds it to withdraw it later. An offer's port
// serves the next offer once this one was fetched or is over, so only the
// offer itself, never its port, says what to withdraw. Empty until made.
// What a withdrawn offer's port is for its peer afterwards.
enum class WithdrawnPort {
    // Kept from the peer's next offers, as after a run-out: the peer may
    // still hold the packet and fetch it late, and must be refused rather
    // than served another payload. Any withdrawal the peer did not ask for.
    held,
    // Free at once: the peer asked for the same payload again, so it fetches
    // the new offer, not this one.
    free,
};

class PayloadOffer {
  public:
    PayloadOffer() = default;
    // The port it listens on (0 when empty): for the packet, not to find it.
    uint16_t port() const { return port_; }
    explicit operator bool() const { return port_ != 0; }

  private:
    friend class PayloadTransfer;
    PayloadOffer(std::weak_ptr<void> offer, uint16_t port)
        : offer_(std::move(offer)), port_(port) {}
    std::weak_ptr<void> offer_;
    uint16_t port_ = 0;
};

struct PayloadTimeouts {
    // How long an offer waits for its peer.
    std::chrono::milliseconds offer{60'000};
    // How long a connection to an offer may take to finish its TLS handshake
    // before it is closed (the offer goes on waiting for its peer).
    std::chrono::milliseconds handshake{10'000};
    // How long a fetch may take to connect.
    std::chrono::milliseconds connect{10'000};
    // How long a fetch's handshake may take, and then how long a file fetch
    // waits for the next byte before giving up. A stream that passed the
    // certificate check has no limit. A file upload fails when its receiver
    // has taken nothing of what waits for it for this long.
    std::chrono::milliseconds idle{60'000};
    // How long an upload waits for the receiver to end the connection,
    // counted from when the receiver's side has acknowledged the last byte,
    // and again from its close_notify. A receiver that could not keep the
    // file drops it with a reset, or ends it before every byte was taken,
    // which fails the upload; an orderly end after the last byte, or none
    // within this time, counts as delivered; 0
    // reports at the last byte. Long enough for a receiver's
    // final flush of a large file to a slow disk: 2 GiB written to a disk
    // that takes 20 MB/s took 88 s to sync.
    std::chrono::milliseconds receiverEnd{120'000};
    // How long a port whose offer ended unfetched (its time ran out, or it
    // was withdrawn unasked) stays out of offers to the same peer: ten offer
    // times, long enough for a phone that asks its user first.
    std::chrono::milliseconds held{600'000};
};

}  // namespace pontil

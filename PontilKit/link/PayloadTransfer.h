#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/link/DeviceCertificate.h"
#include "PontilKit/link/PayloadStream.h"
#include "PontilKit/link/PayloadTypes.h"

namespace asio::ssl {
class context;
}

namespace pontil {

class EventLoopGroup;
// Where a fetch puts what arrives; defined with the transfer.
struct FetchTarget;

// Moves the bytes that belong to a packet over a separate TLS connection:
// the offering side listens and serves exactly one peer, the fetching side
// connects and reads. Both sides accept only the certificate the peer
// presented on the device link. An offer listens until a connection presents
// that certificate or its time is up; connections that fail (wrong or no
// certificate, no TLS, silence past the handshake bound) are closed without
// ending it, and if nobody passed, the time-out reports why the last one was
// turned away.
class PayloadTransfer {
  public:
    // Kept for existing callers; the types live in PayloadTypes.h.
    using Completion = PayloadCompletion;
    using Progress = PayloadProgress;
    using DataSink = PayloadDataSink;
    using Timeouts = PayloadTimeouts;

    static constexpr size_t kChunkSize = 256 * 1024;

    // Throws ProtocolError with the TLS library's error when the contexts
    // cannot be built from the certificate.
    explicit PayloadTransfer(const DeviceCertificate& certificate,
                             PortRange ports = payloadPortRange,
                             PayloadTimeouts timeouts = PayloadTimeouts());
    ~PayloadTransfer();

    // Offers `size` bytes of the open file `fd` (from its current position)
    // and takes ownership of it; a file that grew meanwhile sends no more,
    // one that ends sooner fails. Returns the bound port, or throws
    // ProtocolError with the bind error of the last port tried (then `fd`
    // stays the caller's and `completion` never runs); portsTaken() says
    // that every port was taken, and portFreeIn() when one may be free
    // again. A port whose offer's time ran out before its peer came (or
    // that was withdrawn unasked) is not used again for that peer's offers
    // for PayloadTimeouts::held, by this transfer or any other in the
    // process (its device's next connection has a transfer of its own): on
    // the wire an offer is known by its port alone, and the peer's late
    // fetch of it must be refused, never served another payload. Offers to
    // other peers may use it: they turn this peer's certificate away. The
    // search for a port starts after the last port offered to the same
    // peer (at a random port of the range for a peer not offered to yet),
    // so a port comes back to a peer as late as the range allows, also
    // after a restart, which forgets the holds.
    // Blocks while binding: never call it on a payload thread. An empty
    // payload succeeds at once; otherwise, after the last byte, the
    // completion waits for the receiver to end the connection (see
    // PayloadTimeouts::receiverEnd): a receiver that drops it with a reset,
    // or ends it before taking every byte, could not keep the file, and
    // fails it (ProtocolError::receiverEnded). One that takes nothing for
    // PayloadTimeouts::idle while bytes wait fails it too. `made` (when
    // given) gets the offer, for withdraw().
    uint16_t offer(std::vector<uint8_t> peerCertificateDER, int fd, int64_t size,
                   Progress onProgress, Completion completion, PayloadOffer* made = nullptr);
    // Withdraws `offer` if nobody has fetched it yet: its port stops
    // listening before this returns, a file offer's file closes, and its
    // completion (a stream's `finished`) gets an error. `port` says whether
    // the port is then held for the peer (as after a run-out) or free for
    // another offer at once. An offer being fetched or over is left alone,
    // whatever now listens on its port. Needs no transfer: the offer
    // outlives the device connection that made it. Any thread.
    static void withdraw(const PayloadOffer& offer, WithdrawnPort port);
    // Offers a live stream; its end reaches the stream's `finished`.
    uint16_t offer(std::vector<uint8_t> peerCertificateDER, std::shared_ptr<PayloadStream> stream,
                   PayloadOffer* made = nullptr);

    // Fetches exactly `size` bytes into `fd` at its current position. The
    // completion runs on a payload thread; `fd` stays the caller's. `kept`
    // (when given) has the last word on a whole file (see PayloadKept).
    void receive(std::string host, uint16_t port, int64_t size,
                 std::vector<uint8_t> peerCertificateDER, int fd, Progress onProgress,
                 Completion completion, PayloadKept kept = nullptr);
    // Fetches until the sender closes, handing each chunk to `onData`.
    void stream(std::string host, uint16_t port, std::vector<uint8_t> peerCertificateDER,
                DataSink onData, Completion completion);

    // The loops every payload connection of every device runs on; made on
    // first use and kept for the life of the process.
    static EventLoopGroup& group();

  private:
    struct Offer;
    struct PeerPorts;
    uint16_t listen(Offer& offer);
    void startOffer(const std::shared_ptr<Offer>& offer);
    void download(std::string host, uint16_t port, int64_t size, std::vector<uint8_t> expected,
                  FetchTarget target, Completion completion);

    std::shared_ptr<asio::ssl::context> serverContext_;
    std::shared_ptr<asio::ssl::context> clientContext_;
    PortRange ports_;
    Timeouts timeouts_;
};

}  // namespace pontil

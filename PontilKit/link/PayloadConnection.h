#pragma once

#include <openssl/ssl.h>

#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/link/PeerCertificateBox.h"

namespace pontil {

// One TLS payload connection, living on one event-loop thread. OpenSSL reads
// ahead from the non-blocking socket into a large buffer and writes into one
// of the connection's, which the connection sends itself, so one system
// call carries many TLS records each way and the loop is only asked to wait
// for readiness.
//
// Threads: handshake, readSome, writeAll and shutdownThenClose on the loop
// thread, at most one read and one write in flight; write, flushThenClose
// and close from any thread. The write queue is what decides writability,
// so a slow reader makes a live stream drop chunks instead of growing a
// backlog. Every handler runs later on the loop thread, never inside the
// call that started it.
class PayloadConnection : public std::enable_shared_from_this<PayloadConnection> {
  public:
    using Socket = asio::ip::tcp::socket;
    using Handler = std::function<void(const asio::error_code&)>;
    using ReadHandler = std::function<void(const asio::error_code&, size_t)>;

    // Queued bytes above which the connection counts as not writable.
    static constexpr size_t kHighWaterMark = 64 * 1024;
    // The most bytes one system call moves each way.
    static constexpr size_t kBatch = 256 * 1024;
    // The same once the connection has let go of its buffers.
    static constexpr size_t kQuietBatch = 4 * 1024;

    PayloadConnection(asio::io_context& loop, asio::ssl::context& tls);
    ~PayloadConnection();
    PayloadConnection(const PayloadConnection&) = delete;
    PayloadConnection& operator=(const PayloadConnection&) = delete;

    // For accepting or connecting; TLS starts with handshake().
    Socket& socket() { return socket_; }
    asio::io_context& loop() { return loop_; }

    // The DER form of the certificate the peer presented (as recorded during
    // the handshake, else as the TLS session knows it), if any.
    std::optional<std::vector<uint8_t>> peerCertificateDER();

    void handshake(bool asServer, Handler done);
    // Fills `into` with whatever plaintext has arrived (at least one byte),
    // reading ahead as far as one batch allows; with `oneRecord`, with the
    // plaintext of one TLS record at most, as a live stream's reader sees
    // each write of its producer apart. Errors: eof once the peer has ended
    // TLS or closed, operation_aborted once closed here.
    void readSome(std::span<uint8_t> into, ReadHandler done, bool oneRecord = false);
    // Encrypts all of `data` and hands it to the kernel.
    void writeAll(std::span<const uint8_t> data, Handler done);

    bool writable() const { return queued_.load() < kHighWaterMark; }
    // Any thread: queue bytes; they go out in order.
    void write(std::vector<uint8_t> bytes);
    // Any thread: send what is queued, then end TLS and close.
    void flushThenClose();
    // Any thread: close both directions now.
    void close();
    // Any thread: drop the connection with a reset instead of an orderly
    // end, so the peer learns that what it sent was not taken.
    void reset();
    bool isClosed() const { return closed_.load(); }

    // Loop thread: end TLS with close_notify, then the stream's sending side
    // (a peer that waits for our end before it closes sees it at once), and
    // wait for the peer to end too
    // (bounded in time), then close.
    void shutdownThenClose();

    // Loop thread, once the peer's close_notify has arrived and nothing of
    // ours is left to send: ends our side with the TCP end alone, without a
    // close_notify, and waits for the peer's connection to end. A TLS record
    // the peer closed without reading would turn its close into a reset,
    // which could then not be told from a reset over bytes of the payload it
    // left unread; a TCP end lies unread without one. So a peer that waits
    // for our end closes at once, and any reset means the peer's own unread
    // bytes. `done` gets nothing for an orderly end, the error for a reset,
    // and timed_out when no end came within `bound`. The caller closes the
    // connection after.
    void awaitPeerClose(std::chrono::milliseconds bound, Handler done);

    // Loop thread: the bytes written here that the peer's side has not yet
    // acknowledged, whether still here or on their way.
    size_t unacknowledged();
    // Loop thread: for a connection that has nothing more to send and only
    // waits for its peer, gives back the large buffers; later reads use a
    // small one.
    void releaseBuffers();

    // Set on the loop thread; called there once the write queue fails.
    std::function<void(const asio::error_code&)> onWriteError;

    // The buffer OpenSSL writes to.
    struct Wire;

  private:
    enum class Step { done, wantRead, failed };
    class Waiter;

    // Waits on the loop for the socket, holding the connection meanwhile.
    template <typename Then>
    void await(Socket::wait_type what, Then then);
    void dropHandlers();

    void continueHandshake();
    void continueRead();
    Step drainPlaintext(asio::error_code& ec);
    void flush(Handler done);
    void sendMore();
    void finishFlush(const asio::error_code& ec);
    asio::error_code errorOf(int reason, int systemCode);
    void later(Handler handler, const asio::error_code& ec);
    void waitForPeerEnd(std::shared_ptr<asio::steady_timer> timer);
    struct PeerClose;
    void watchPeerClose(std::shared_ptr<PeerClose> wait);
    void pump();
    void closeOnLoop(bool reset = false);

    asio::io_context& loop_;
    Socket socket_;
    std::shared_ptr<PeerCertificateBox> box_ = std::make_shared<PeerCertificateBox>();
    std::unique_ptr<Wire> wire_;
    SSL* ssl_ = nullptr;

    // Loop thread only.
    Handler handshakeDone_;
    std::span<uint8_t> readInto_;
    size_t readSoFar_ = 0;
    bool oneRecord_ = false;
    ReadHandler readDone_;
    bool flushing_ = false;
    std::vector<Handler> flushWaiters_;
    std::deque<std::vector<uint8_t>> outbox_;
    bool writing_ = false;
    bool closeWhenDrained_ = false;
    bool shuttingDown_ = false;

    std::atomic<size_t> queued_{0};
    std::atomic<bool> closed_{false};
};

// Maps an Asio error to the kit's error type.
ProtocolError errorFrom(const asio::error_code& ec);

}  // namespace pontil

#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "PontilKit/PeerCertificateBox.h"
#include "PontilKit/ProtocolError.h"

namespace pontil {

// One TLS payload connection, living on one event-loop thread. Writes may be
// queued from any thread; the queue is what decides writability, so a slow
// reader makes a live stream drop chunks instead of growing a backlog.
class PayloadConnection : public std::enable_shared_from_this<PayloadConnection> {
  public:
    using Stream = asio::ssl::stream<asio::ip::tcp::socket>;
    // Queued bytes above which the connection counts as not writable.
    static constexpr size_t kHighWaterMark = 64 * 1024;

    PayloadConnection(asio::io_context& loop, asio::ssl::context& tls);

    Stream& stream() { return stream_; }
    asio::io_context& loop() { return loop_; }

    // The DER form of the certificate the peer presented (as recorded during
    // the handshake, else as the TLS session knows it), if any.
    std::optional<std::vector<uint8_t>> peerCertificateDER();

    bool writable() const { return queued_.load() < kHighWaterMark; }
    // Any thread: queue bytes; they go out in order.
    void write(std::vector<uint8_t> bytes);
    // Any thread: send what is queued, then end TLS and close.
    void flushThenClose();
    // Any thread: close both directions now.
    void close();
    bool isClosed() const { return closed_.load(); }

    // Loop thread: end TLS with close_notify (bounded in time), then close.
    void shutdownThenClose(std::function<void()> then = nullptr);

    // Set on the loop thread; called there once the write queue fails.
    std::function<void(const asio::error_code&)> onWriteError;

  private:
    void pump();
    void closeOnLoop();

    asio::io_context& loop_;
    Stream stream_;
    std::shared_ptr<PeerCertificateBox> box_ = std::make_shared<PeerCertificateBox>();
    std::deque<std::vector<uint8_t>> outbox_;  // loop thread only
    bool writing_ = false;                     // loop thread only
    bool closeWhenDrained_ = false;            // loop thread only
    std::atomic<size_t> queued_{0};
    std::atomic<bool> closed_{false};
};

// Maps an Asio error to the kit's error type.
ProtocolError errorFrom(const asio::error_code& ec);

}  // namespace pontil

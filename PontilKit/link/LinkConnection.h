#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "PontilKit/base/LineDecoder.h"
#include "PontilKit/base/Result.h"
#include "PontilKit/link/DeviceIdentity.h"
#include "PontilKit/link/LinkChannel.h"
#include "PontilKit/link/LinkHandler.h"
#include "PontilKit/link/PeerCertificateBox.h"
#include "PontilKit/link/PendingConnections.h"
#include "PontilKit/link/PlainIdentityHandler.h"

namespace pontil {

class LanLinkCore;

// One TCP connection of the LAN link and its handler chain: the plain
// identity line (accepted side), TLS, the line decoder and the LinkHandler.
// Lives on one event loop; everything but writeLine/close/isActive runs on
// that loop's thread. writeLine queues its line on the caller's thread, so
// lines go out in the order of the calls. The last reference may go on any
// thread, also after the loops have stopped and the LanLink is gone: a
// connection keeps its loop and its TLS context in existence.
//
// Until its link is up a connection costs little and lasts a bounded time:
// nothing is buffered before bytes arrive, TLS state exists from the
// handshake on, lines are held to the identity's size, and the set-up time-out
// closes it.
class LinkConnection final : public LinkChannel,
                             public std::enable_shared_from_this<LinkConnection> {
  public:
    using Socket = asio::ip::tcp::socket;

    // An accepted connection: reads the plain identity line first, then runs
    // TLS as client. `slot` is its place among the pending connections, held
    // until the link is up.
    static std::shared_ptr<LinkConnection> accepted(
        std::shared_ptr<void> loops, Socket socket, std::weak_ptr<LanLinkCore> link,
        std::shared_ptr<asio::ssl::context> clientContext, std::chrono::milliseconds setupTimeout,
        std::unique_ptr<PendingConnections::Slot> slot);
    // A connection this side opens: writes its identity line, then runs TLS
    // as server. `ready` gets the outcome of the TCP connect and the identity
    // line's making, once, on the loop's thread. `setUp` is
    // held until the connection fails or closes, and at most
    // DeviceLink::raceWindow after the link has been handed over.
    static void open(std::shared_ptr<void> loops, asio::io_context& loop,
                     const asio::ip::tcp::endpoint& peer, DeviceIdentity peerIdentity,
                     std::string host, std::weak_ptr<LanLinkCore> link,
                     std::shared_ptr<asio::ssl::context> serverContext,
                     std::chrono::milliseconds timeout, std::function<void(Result<void>)> ready,
                     std::shared_ptr<void> setUp = nullptr);

    void writeLine(std::string line) override;
    void close() override;
    bool isActive() const override { return active_.load(); }

    // Used by LanLink once the plain identity line has been read.
    void startTLSClient(DeviceIdentity plainIdentity, std::weak_ptr<LanLinkCore> link);

  private:
    using TlsStream = asio::ssl::stream<Socket&>;

    LinkConnection(std::shared_ptr<void> loops, Socket socket,
                   std::shared_ptr<asio::ssl::context> context);
    void armSetupTimer(std::chrono::milliseconds bound);
    void readPlain();
    void startTLSServer(DeviceIdentity peerIdentity, std::string host,
                        std::weak_ptr<LanLinkCore> link, std::string identityLine,
                        std::shared_ptr<void> setUp);
    void handshake(asio::ssl::stream_base::handshake_type role);
    void settleIfUp();
    void readLines();
    void flush();
    void closeNow();
    void becameInactive();

    // First, so it goes last: the loop of the socket and timers below.
    const std::shared_ptr<void> loops_;
    Socket socket_;
    // Held, as the LanLink may go while a set-up is under way.
    const std::shared_ptr<asio::ssl::context> context_;
    std::optional<TlsStream> tls_;  // from the handshake on
    asio::steady_timer setupTimer_;
    std::unique_ptr<PendingConnections::Slot> pendingSlot_;  // accepted side, until up
    std::shared_ptr<PeerCertificateBox> box_ = std::make_shared<PeerCertificateBox>();
    std::optional<PlainIdentityHandler> plain_;
    std::optional<LinkHandler> handler_;
    // An identity line is no longer inside TLS than in the clear.
    LineDecoder decoder_{PlainIdentityHandler::maxBufferedBytes};
    std::vector<char> readBuffer_;  // from the first read inside TLS
    // Guards the three below: lines join the queue on the caller's thread.
    std::mutex writeLock_;
    std::string pending_;       // lines waiting to be written
    bool flushPosted_ = false;  // a flush is on its way to the loop
    bool writesClosed_ = false;
    std::string inFlight_;                // the write under way
    std::weak_ptr<LanLinkCore> lanLink_;  // accepted side, until the identity line
    bool up_ = false;                     // the link has opened
    bool tlsReady_ = false;
    bool writing_ = false;
    bool closed_ = false;
    bool inactive_ = false;
    std::atomic<bool> active_{true};
};

}  // namespace pontil

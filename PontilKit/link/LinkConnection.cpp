#include "PontilKit/link/LinkConnection.h"

#include <sys/socket.h>

#include <asio/post.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <utility>

#include "PontilKit/link/LanLinkCore.h"

namespace pontil {

namespace {

// One TLS record: a read inside TLS never yields more.
constexpr size_t kReadBufferSize = 16 * 1024;

}  // namespace

LinkConnection::LinkConnection(std::shared_ptr<void> loops, Socket socket,
                               std::shared_ptr<asio::ssl::context> context)
    : loops_(std::move(loops)),
      socket_(std::move(socket)),
      context_(std::move(context)),
      setupTimer_(socket_.get_executor()) {}

std::shared_ptr<LinkConnection> LinkConnection::accepted(
    std::shared_ptr<void> loops, Socket socket, std::weak_ptr<LanLinkCore> link,
    std::shared_ptr<asio::ssl::context> clientContext, std::chrono::milliseconds setupTimeout,
    std::unique_ptr<PendingConnections::Slot> slot) {
    std::shared_ptr<LinkConnection> connection(
        new LinkConnection(std::move(loops), std::move(socket), std::move(clientContext)));
    connection->lanLink_ = link;
    // A newer peer's connection may take this one's place while it is not up.
    if (slot) {
        std::weak_ptr<LinkConnection> weak = connection;
        slot->onEvicted([weak] {
            if (auto evicted = weak.lock()) evicted->close();
        });
    }
    connection->pendingSlot_ = std::move(slot);
    connection->plain_.emplace([link] {
        auto lanLink = link.lock();
        return lanLink ? lanLink->ownIdentity().deviceId : std::string();
    });
    connection->armSetupTimer(setupTimeout);
    // The plain line is read straight from the socket, before TLS.
    asio::post(connection->socket_.get_executor(), [connection] { connection->readPlain(); });
    return connection;
}

void LinkConnection::armSetupTimer(std::chrono::milliseconds bound) {
    setupTimer_.expires_after(bound);
    std::weak_ptr<LinkConnection> weak = weak_from_this();
    setupTimer_.async_wait([weak](const asio::error_code& ec) {
        auto self = weak.lock();
        if (ec || !self || self->up_) return;
        self->closeNow();
    });
}

void LinkConnection::readPlain() {
    auto self = shared_from_this();
    socket_.async_wait(Socket::wait_read, [self](const asio::error_code& ec) {
        if (ec || self->closed_) {
            self->becameInactive();
            return;
        }
        // Read only once bytes are there, and into the stack: an idle
        // connection holds no buffer.
        char chunk[kReadBufferSize];
        ssize_t n = ::recv(self->socket_.native_handle(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            self->readPlain();
            return;
        }
        if (n <= 0) {
            self->becameInactive();
            return;
        }
        auto outcome = self->plain_->channelRead(std::string_view(chunk, size_t(n)));
        using Kind = PlainIdentityHandler::Outcome::Kind;
        switch (outcome.kind) {
            case Kind::waiting:
                self->readPlain();
                return;
            case Kind::closed:
                self->closeNow();
                return;
            case Kind::identified: {
                self->plain_.reset();  // later bytes of that read go with it
                auto lanLink = self->lanLink_.lock();
                if (!lanLink) {
                    self->closeNow();
                    return;
                }
                lanLink->secureIncoming(self, *outcome.identity);
                return;
            }
        }
    });
}

void LinkConnection::startTLSClient(DeviceIdentity plainIdentity, std::weak_ptr<LanLinkCore> link) {
    asio::error_code ec;
    auto remote = socket_.remote_endpoint(ec);
    std::string host = ec ? std::string() : remote.address().to_string();
    handler_.emplace(std::move(link), box_, std::move(plainIdentity), std::move(host), false,
                     weak_from_this());
    handshake(asio::ssl::stream_base::client);
}

void LinkConnection::open(std::shared_ptr<void> loops, asio::io_context& loop,
                          const asio::ip::tcp::endpoint& peer, DeviceIdentity peerIdentity,
                          std::string host, std::weak_ptr<LanLinkCore> link,
                          std::shared_ptr<asio::ssl::context> serverContext,
                          std::chrono::milliseconds timeout,
                          std::function<void(Result<void>)> ready, std::shared_ptr<void> setUp) {
    std::shared_ptr<LinkConnection> connection(
        new LinkConnection(std::move(loops), Socket(loop), std::move(serverContext)));
    struct Attempt {
        asio::steady_timer timer;
        bool finished = false;
        bool timedOut = false;
    };
    auto attempt = std::make_shared<Attempt>(Attempt{asio::steady_timer(loop, timeout)});
    attempt->timer.async_wait([connection, attempt](const asio::error_code& ec) {
        if (ec || attempt->finished) return;
        attempt->timedOut = true;
        asio::error_code ignored;
        connection->socket_.close(ignored);  // ends the connect
    });
    connection->socket_.async_connect(
        peer, [connection, attempt, peerIdentity = std::move(peerIdentity), host = std::move(host),
               link = std::move(link), ready = std::move(ready),
               setUp = std::move(setUp)](asio::error_code ec) mutable {
            attempt->finished = true;
            attempt->timer.cancel();
            if (attempt->timedOut) ec = asio::error::timed_out;
            if (ec) {
                connection->closed_ = connection->inactive_ = true;
                connection->active_ = false;
                ready(Unexpected(ProtocolError(ec.message())));
                return;
            }
            std::string line;
            std::optional<ProtocolError> failure;
            try {
                auto lanLink = link.lock();
                if (!lanLink) throw ProtocolError("link is gone");
                line = lanLink->ownIdentity().toPacket().serialize();
            } catch (const ProtocolError& e) {
                failure = e;
            } catch (const std::exception& e) {
                failure = ProtocolError(e.what());
            } catch (...) {
                failure = ProtocolError("identity cannot be sent");
            }
            if (failure) {
                connection->closeNow();
                ready(Unexpected(std::move(*failure)));
                return;
            }
            connection->startTLSServer(std::move(peerIdentity), std::move(host), std::move(link),
                                       std::move(line), std::move(setUp));
            ready({});
        });
}

void LinkConnection::startTLSServer(DeviceIdentity peerIdentity, std::string host,
                                    std::weak_ptr<LanLinkCore> link, std::string identityLine,
                                    std::shared_ptr<void> setUp) {
    if (auto lanLink = link.lock()) armSetupTimer(lanLink->setupTimeout());
    handler_.emplace(std::move(link), box_, std::move(peerIdentity), std::move(host), true,
                     weak_from_this());
    handler_->holdUntilOpen(std::move(setUp));
    // The identity goes out unencrypted as the very first bytes; the TLS
    // server side then waits for the peer's hello.
    inFlight_ = std::move(identityLine);
    writing_ = true;
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(inFlight_), [self](const asio::error_code& ec, size_t) {
        self->writing_ = false;
        self->inFlight_.clear();
        if (ec || self->closed_) {
            self->closeNow();
            return;
        }
        self->handshake(asio::ssl::stream_base::server);
    });
}

void LinkConnection::handshake(asio::ssl::stream_base::handshake_type role) {
    tls_.emplace(socket_, *context_);
    // Both sides insist on a certificate; the box records it and the real
    // checks follow the handshake.
    tls_->set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert);
    tls_->set_verify_callback([box = box_](bool, asio::ssl::verify_context& context) {
        return box->verify(context.native_handle());
    });
    auto self = shared_from_this();
    tls_->async_handshake(role, [self](const asio::error_code& ec) {
        if (self->closed_) {
            self->becameInactive();
            return;
        }
        if (ec) {
            self->handler_->errorCaught(ec.message());
            self->closeNow();
            return;
        }
        self->tlsReady_ = true;
        X509* reported = SSL_get1_peer_certificate(self->tls_->native_handle());
        self->handler_->handshakeCompleted(reported);
        X509_free(reported);
        self->settleIfUp();
        self->flush();  // the identity inside TLS, when one was queued
        self->readLines();
    });
}

// Once the link is up the set-up bounds no longer apply.
void LinkConnection::settleIfUp() {
    if (up_ || !handler_ || handler_->state() != LinkHandler::State::open) return;
    up_ = true;
    setupTimer_.cancel();
    pendingSlot_.reset();
    decoder_.setLineLimit(LineDecoder::maxLineLength);
    // The owner has filed the link. A connect to the same place asked for
    // soon after still joins this one while it stays open: a second
    // connection from this side could be filed by the two sides in opposite
    // orders (the newer of two links one side opened replaces the older), and
    // each would then close the other's keeper.
    if (auto held = handler_->takeSetUp()) {
        setupTimer_.expires_after(DeviceLink::raceWindow);
        setupTimer_.async_wait([held = std::move(held)](const asio::error_code&) {});
    }
}

void LinkConnection::readLines() {
    if (closed_) {
        becameInactive();
        return;
    }
    if (readBuffer_.empty()) readBuffer_.resize(kReadBufferSize);
    auto self = shared_from_this();
    tls_->async_read_some(asio::buffer(readBuffer_), [self](const asio::error_code& ec, size_t n) {
        if (self->closed_) {
            self->becameInactive();
            return;
        }
        if (ec) {
            // A peer that ends without close_notify ends normally too.
            if (ec != asio::error::eof && ec != asio::ssl::error::stream_truncated &&
                ec != asio::error::operation_aborted)
                self->handler_->errorCaught(ec.message());
            self->closeNow();
            return;
        }
        try {
            self->decoder_.decode(std::string_view(self->readBuffer_.data(), n),
                                  [&](std::string_view line) {
                                      self->handler_->channelRead(line);
                                      self->settleIfUp();
                                  });
        } catch (const ProtocolError& e) {
            self->handler_->errorCaught(e.description());
            self->closeNow();
            return;
        }
        self->readLines();
    });
}

// Lines join the queue at the call, under the write lock, so they go out in
// the order of the calls whichever threads make them; only the flush goes to
// the loop. Held weakly by what other threads post: once the loops have
// stopped, a posted handler stays in its loop unrun, and must not keep the
// connection (which keeps the loop) alive in a cycle.
void LinkConnection::writeLine(std::string line) {
    {
        std::lock_guard guard(writeLock_);
        if (writesClosed_) return;
        pending_.append(line);
        if (std::exchange(flushPosted_, true)) return;
    }
    std::weak_ptr<LinkConnection> weak = weak_from_this();
    asio::post(socket_.get_executor(), [weak] {
        if (auto self = weak.lock()) self->flush();
    });
}

void LinkConnection::flush() {
    // Nothing goes out inside TLS before the handshake has completed.
    bool canWrite = !writing_ && !closed_ && tlsReady_;
    {
        std::lock_guard guard(writeLock_);
        flushPosted_ = false;
        if (!canWrite || pending_.empty()) return;
        inFlight_.swap(pending_);
        pending_.clear();
    }
    writing_ = true;
    auto self = shared_from_this();
    asio::async_write(*tls_, asio::buffer(inFlight_), [self](const asio::error_code& ec, size_t) {
        self->writing_ = false;
        self->inFlight_.clear();
        if (ec) {
            self->closeNow();
            return;
        }
        self->flush();
    });
}

void LinkConnection::close() {
    std::weak_ptr<LinkConnection> weak = weak_from_this();
    asio::post(socket_.get_executor(), [weak] {
        if (auto self = weak.lock()) self->closeNow();
    });
}

void LinkConnection::closeNow() {
    if (closed_) return;
    closed_ = true;
    active_ = false;
    {
        std::lock_guard guard(writeLock_);
        writesClosed_ = true;
        pending_.clear();
    }
    asio::error_code ignored;
    setupTimer_.cancel();
    pendingSlot_.reset();
    socket_.shutdown(Socket::shutdown_both, ignored);
    socket_.close(ignored);
    auto self = shared_from_this();
    asio::post(socket_.get_executor(), [self] { self->becameInactive(); });
}

void LinkConnection::becameInactive() {
    if (inactive_) return;
    if (!closed_) closeNow();
    inactive_ = true;
    active_ = false;
    if (handler_) handler_->channelInactive();
}

}  // namespace pontil

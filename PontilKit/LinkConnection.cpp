#include "PontilKit/LinkConnection.h"

#include <asio/post.hpp>
#include <asio/write.hpp>

#include "PontilKit/LanLink.h"

namespace pontil {

LinkConnection::LinkConnection(Socket socket, asio::ssl::context& context)
    : stream_(std::move(socket), context) {
    // Both sides insist on a certificate; the box records it and the real
    // checks follow the handshake.
    stream_.set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert);
    stream_.set_verify_callback([box = box_](bool, asio::ssl::verify_context& context) {
        return box->verify(context.native_handle());
    });
}

std::shared_ptr<LinkConnection> LinkConnection::accepted(Socket socket,
                                                         std::weak_ptr<LanLinkCore> link,
                                                         asio::ssl::context& clientContext) {
    std::shared_ptr<LinkConnection> connection(
        new LinkConnection(std::move(socket), clientContext));
    connection->lanLink_ = link;
    connection->plain_.emplace([link] {
        auto lanLink = link.lock();
        return lanLink ? lanLink->ownIdentity().deviceId : std::string();
    });
    // The plain line is read straight from the socket, before TLS.
    asio::post(connection->stream_.get_executor(), [connection] { connection->readPlain(); });
    return connection;
}

void LinkConnection::readPlain() {
    auto self = shared_from_this();
    stream_.next_layer().async_read_some(
        asio::buffer(readBuffer_), [self](const asio::error_code& ec, size_t n) {
            if (ec || self->closed_) {
                self->becameInactive();
                return;
            }
            auto outcome = self->plain_->channelRead(std::string_view(self->readBuffer_.data(), n));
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
    auto remote = stream_.next_layer().remote_endpoint(ec);
    std::string host = ec ? std::string() : remote.address().to_string();
    handler_.emplace(std::move(link), box_, std::move(plainIdentity), std::move(host), false,
                     weak_from_this());
    handshake(asio::ssl::stream_base::client);
}

void LinkConnection::open(asio::io_context& loop, const asio::ip::tcp::endpoint& peer,
                          DeviceIdentity peerIdentity, std::string host,
                          std::weak_ptr<LanLinkCore> link, asio::ssl::context& serverContext,
                          std::chrono::milliseconds timeout,
                          std::function<void(std::exception_ptr)> ready,
                          std::shared_ptr<void> setUp) {
    std::shared_ptr<LinkConnection> connection(new LinkConnection(Socket(loop), serverContext));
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
        connection->stream_.next_layer().close(ignored);  // ends the connect
    });
    connection->stream_.next_layer().async_connect(
        peer, [connection, attempt, peerIdentity = std::move(peerIdentity), host = std::move(host),
               link = std::move(link), ready = std::move(ready),
               setUp = std::move(setUp)](asio::error_code ec) mutable {
            attempt->finished = true;
            attempt->timer.cancel();
            if (attempt->timedOut) ec = asio::error::timed_out;
            if (ec) {
                connection->closed_ = connection->inactive_ = true;
                connection->active_ = false;
                ready(std::make_exception_ptr(asio::system_error(ec)));
                return;
            }
            std::string line;
            try {
                auto lanLink = link.lock();
                if (!lanLink) throw ProtocolError("link is gone");
                line = lanLink->ownIdentity().toPacket().serialize();
            } catch (...) {
                connection->closeNow();
                ready(std::current_exception());
                return;
            }
            connection->startTLSServer(std::move(peerIdentity), std::move(host), std::move(link),
                                       std::move(line), std::move(setUp));
            ready(nullptr);
        });
}

void LinkConnection::startTLSServer(DeviceIdentity peerIdentity, std::string host,
                                    std::weak_ptr<LanLinkCore> link, std::string identityLine,
                                    std::shared_ptr<void> setUp) {
    handler_.emplace(std::move(link), box_, std::move(peerIdentity), std::move(host), true,
                     weak_from_this());
    handler_->holdUntilOpen(std::move(setUp));
    // The identity goes out unencrypted as the very first bytes; the TLS
    // server side then waits for the peer's hello.
    inFlight_ = std::move(identityLine);
    writing_ = true;
    auto self = shared_from_this();
    asio::async_write(stream_.next_layer(), asio::buffer(inFlight_),
                      [self](const asio::error_code& ec, size_t) {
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
    auto self = shared_from_this();
    stream_.async_handshake(role, [self](const asio::error_code& ec) {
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
        X509* reported = SSL_get1_peer_certificate(self->stream_.native_handle());
        self->handler_->handshakeCompleted(reported);
        X509_free(reported);
        self->flush();  // the identity inside TLS, when one was queued
        self->readLines();
    });
}

void LinkConnection::readLines() {
    if (closed_) {
        becameInactive();
        return;
    }
    auto self = shared_from_this();
    stream_.async_read_some(
        asio::buffer(readBuffer_), [self](const asio::error_code& ec, size_t n) {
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
                self->decoder_.decode(
                    std::string_view(self->readBuffer_.data(), n),
                    [&](std::string_view line) { self->handler_->channelRead(line); });
            } catch (const ProtocolError& e) {
                self->handler_->errorCaught(e.description());
                self->closeNow();
                return;
            }
            self->readLines();
        });
}

void LinkConnection::writeLine(std::string line) {
    auto self = shared_from_this();
    asio::post(stream_.get_executor(), [self, line = std::move(line)]() mutable {
        if (self->closed_) return;
        self->pending_.append(line);
        self->flush();
    });
}

void LinkConnection::flush() {
    // Nothing goes out inside TLS before the handshake has completed.
    if (writing_ || pending_.empty() || closed_ || !tlsReady_) return;
    inFlight_.swap(pending_);
    pending_.clear();
    writing_ = true;
    auto self = shared_from_this();
    asio::async_write(stream_, asio::buffer(inFlight_), [self](const asio::error_code& ec, size_t) {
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
    auto self = shared_from_this();
    asio::post(stream_.get_executor(), [self] { self->closeNow(); });
}

void LinkConnection::closeNow() {
    if (closed_) return;
    closed_ = true;
    active_ = false;
    asio::error_code ignored;
    stream_.next_layer().shutdown(Socket::shutdown_both, ignored);
    stream_.next_layer().close(ignored);
    auto self = shared_from_this();
    asio::post(stream_.get_executor(), [self] { self->becameInactive(); });
}

void LinkConnection::becameInactive() {
    if (inactive_) return;
    if (!closed_) closeNow();
    inactive_ = true;
    active_ = false;
    if (handler_) handler_->channelInactive();
}

}  // namespace pontil

#include "PontilKit/PayloadConnection.h"

#include <asio/post.hpp>
#include <asio/write.hpp>
#include <chrono>

namespace pontil {

ProtocolError errorFrom(const asio::error_code& ec) {
    return ProtocolError(ec.message());
}

PayloadConnection::PayloadConnection(asio::io_context& loop, asio::ssl::context& tls)
    : loop_(loop), stream_(loop, tls) {
    stream_.set_verify_callback([box = box_](bool, asio::ssl::verify_context& context) {
        return box->verify(context.native_handle());
    });
}

std::optional<std::vector<uint8_t>> PayloadConnection::peerCertificateDER() {
    X509* peer = box_->verified();
    if (!peer) peer = SSL_get0_peer_certificate(stream_.native_handle());
    if (!peer) return std::nullopt;
    int length = i2d_X509(peer, nullptr);
    if (length <= 0) return std::nullopt;
    std::vector<uint8_t> der(static_cast<size_t>(length));
    unsigned char* out = der.data();
    if (i2d_X509(peer, &out) != length) return std::nullopt;
    return der;
}

void PayloadConnection::write(std::vector<uint8_t> bytes) {
    queued_ += bytes.size();
    asio::post(loop_, [self = shared_from_this(), bytes = std::move(bytes)]() mutable {
        if (self->closed_) {
            self->queued_ -= bytes.size();
            return;
        }
        self->outbox_.push_back(std::move(bytes));
        self->pump();
    });
}

void PayloadConnection::flushThenClose() {
    asio::post(loop_, [self = shared_from_this()] {
        self->closeWhenDrained_ = true;
        self->pump();
    });
}

void PayloadConnection::close() {
    asio::post(loop_, [self = shared_from_this()] { self->closeOnLoop(); });
}

void PayloadConnection::pump() {
    if (writing_ || closed_) return;
    if (outbox_.empty()) {
        if (closeWhenDrained_) shutdownThenClose();
        return;
    }
    writing_ = true;
    auto self = shared_from_this();
    asio::async_write(stream_, asio::buffer(outbox_.front()),
                      [self](const asio::error_code& ec, size_t) {
                          self->writing_ = false;
                          self->queued_ -= self->outbox_.front().size();
                          self->outbox_.pop_front();
                          if (ec) {
                              if (!self->closed_ && self->onWriteError) self->onWriteError(ec);
                              self->closeOnLoop();
                              return;
                          }
                          self->pump();
                      });
}

void PayloadConnection::shutdownThenClose(std::function<void()> then) {
    if (closed_) {
        if (then) then();
        return;
    }
    // A peer that never answers close_notify must not hold the connection.
    auto timer = std::make_shared<asio::steady_timer>(loop_, std::chrono::seconds(2));
    auto self = shared_from_this();
    timer->async_wait([self](const asio::error_code& ec) {
        if (!ec) self->closeOnLoop();
    });
    stream_.async_shutdown([self, timer, then = std::move(then)](const asio::error_code&) {
        timer->cancel();
        self->closeOnLoop();
        if (then) then();
    });
}

void PayloadConnection::closeOnLoop() {
    if (closed_.exchange(true)) return;
    asio::error_code ignored;
    auto& socket = stream_.lowest_layer();
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    size_t dropped = 0;
    for (const auto& chunk : outbox_) dropped += chunk.size();
    if (!writing_) {
        outbox_.clear();
        queued_ -= dropped;
    }
}

}  // namespace pontil

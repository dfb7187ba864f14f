#include "PontilKit/tv/CastChannel.h"

#include <openssl/ssl.h>

#include <array>
#include <asio/connect.hpp>
#include <asio/dispatch.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>
#include <deque>
#include <string>
#include <vector>

#include "PontilKit/base/EventLoopGroup.h"
#include "PontilKit/tv/GoogleCast.h"

namespace pontil {

using Strand = asio::strand<asio::io_context::executor_type>;

// Everything Asio owns for one channel. Pending operations hold it, so the
// stream and buffers outlive a channel that was let go while they run; all
// of it is touched on the strand only.
struct CastChannel::Io {
    explicit Io(asio::io_context& loop)
        : strand(asio::make_strand(loop)),
          tls(asio::ssl::context::tls_client),
          stream(strand, tls),
          resolver(strand),
          startTimer(strand),
          pinger(strand) {}

    Strand strand;
    asio::ssl::context tls;
    asio::ssl::stream<asio::ip::tcp::socket> stream;
    asio::ip::tcp::resolver resolver;
    asio::steady_timer startTimer;
    asio::steady_timer pinger;
    std::chrono::milliseconds heartbeat{5000};
    std::map<uint64_t, asio::steady_timer> timeouts;  // by waiter key
    std::array<uint8_t, 4> header{};
    std::deque<std::vector<uint8_t>> outbox;
    bool writing = false;
    bool closed = false;
};

// One start: the first of ready, failure and the time-out claims it.
struct CastChannel::Start {
    Connected done;
    bool claimed = false;
};

void CastChannel::writeNext(const std::shared_ptr<Io>& io) {
    if (io->outbox.empty() || io->closed) {
        io->outbox.clear();
        io->writing = false;
        return;
    }
    io->writing = true;
    asio::async_write(io->stream, asio::buffer(io->outbox.front()),
                      [io](const asio::error_code& ec, size_t) {
                          io->outbox.pop_front();
                          // A failed write is lost; reading notices the end.
                          if (ec) io->closed = true;
                          writeNext(io);
                      });
}

// On the strand, since Asio's objects are not to be used from two threads at
// once.
void CastChannel::shutDown(const std::shared_ptr<Io>& io) {
    asio::dispatch(io->strand, [io] {
        io->closed = true;
        io->startTimer.cancel();
        io->pinger.cancel();
        io->timeouts.clear();
        io->resolver.cancel();
        asio::error_code ignored;
        io->stream.lowest_layer().close(ignored);
    });
}

EventLoopGroup& CastChannel::loops() {
    // OpenSSL is set up before the loops exist, so that at exit the loops
    // stop before OpenSSL frees its state under a connection.
    static const bool tlsReady = OPENSSL_init_ssl(0, nullptr) == 1;
    static EventLoopGroup castGroup(2);
    (void)tlsReady;
    return castGroup;
}

CastChannel::CastChannel(Passkey, std::shared_ptr<Io> io) : io_(std::move(io)) {}

CastChannel::~CastChannel() {
    close();
}

void CastChannel::connect(const CastEndpoint& endpoint, Connected done, Timeouts timeouts) {
    auto io = std::make_shared<Io>(loops().next());
    // Receivers present certificates of their own making that no authority
    // here can vouch for, so checking them would refuse every TV. Any
    // certificate is accepted on purpose; only the media address and its
    // title travel over this connection.
    io->tls.set_verify_mode(asio::ssl::verify_none);
    io->heartbeat = timeouts.heartbeat;
    auto channel = std::make_shared<CastChannel>(Passkey{}, io);
    auto start = std::make_shared<Start>(Start{std::move(done)});
    asio::dispatch(io->strand, [channel, start, endpoint, timeouts] {
        if (endpoint.port == 0) {
            channel->failStart(start, ProtocolError("bad Cast port"));
            return;
        }
        channel->io_->startTimer.expires_after(timeouts.connect);
        channel->io_->startTimer.async_wait([channel, start](const asio::error_code& ec) {
            if (ec) return;  // the start ended first
            channel->failStart(start, ProtocolError("the TV didn't answer"));
        });
        channel->begin(endpoint, start);
    });
}

// The steps up to TLS; the caller's start holds the channel until it ends.
void CastChannel::begin(const CastEndpoint& endpoint, std::shared_ptr<Start> start) {
    auto self = shared_from_this();
    auto failed = [self, start](const asio::error_code& ec) {
        // Our own cancelling (a time-out or close) shows as aborted.
        self->failStart(start, ProtocolError(ec == asio::error::operation_aborted
                                                 ? "the connection to the TV closed"
                                                 : ec.message()));
    };
    io_->resolver.async_resolve(
        endpoint.host, std::to_string(endpoint.port), asio::ip::resolver_base::numeric_service,
        [self, start, failed](const asio::error_code& ec,
                              asio::ip::tcp::resolver::results_type found) {
            if (ec) return failed(ec);
            asio::async_connect(
                self->io_->stream.lowest_layer(), found,
                [self, start, failed](const asio::error_code& ec, const asio::ip::tcp::endpoint&) {
                    if (ec) return failed(ec);
                    asio::error_code ignored;
                    self->io_->stream.lowest_layer().set_option(asio::ip::tcp::no_delay(true),
                                                                ignored);
                    self->io_->stream.async_handshake(
                        asio::ssl::stream_base::client,
                        [self, start, failed](const asio::error_code& ec) {
                            if (ec) return failed(ec);
                            self->ready(start);
                        });
                });
        });
}

void CastChannel::failStart(const std::shared_ptr<Start>& start, ProtocolError error) {
    if (start->claimed) return;
    start->claimed = true;
    close();
    auto done = std::move(start->done);
    if (done) done(Unexpected(std::move(error)));
}

void CastChannel::ready(const std::shared_ptr<Start>& start) {
    if (start->claimed) return;
    start->claimed = true;
    io_->startTimer.cancel();
    readHeader();
    io_->pinger.expires_after(io_->heartbeat);
    armHeartbeat();
    auto done = std::move(start->done);
    if (done) done(shared_from_this());
}

void CastChannel::armHeartbeat() {
    std::weak_ptr<CastChannel> weak = weak_from_this();
    io_->pinger.async_wait([weak](const asio::error_code& ec) {
        auto self = weak.lock();
        if (ec || !self) return;
        self->send(GoogleCast::heartbeat, GoogleCast::receiver, GoogleCast::ping());
        self->io_->pinger.expires_at(self->io_->pinger.expiry() + self->io_->heartbeat);
        self->armHeartbeat();
    });
}

void CastChannel::readHeader() {
    std::weak_ptr<CastChannel> weak = weak_from_this();
    auto io = io_;
    asio::async_read(
        io->stream, asio::buffer(io->header), [weak, io](const asio::error_code& ec, size_t n) {
            auto self = weak.lock();
            if (!self) return;
            if (ec || n != io->header.size()) {
                self->close();
                return;
            }
            uint32_t length = uint32_t(io->header[0]) << 24 | uint32_t(io->header[1]) << 16 |
                              uint32_t(io->header[2]) << 8 | io->header[3];
            if (length > kMaxFrameBytes) {
                self->close();
                return;
            }
            self->readBody(length);
        });
}

// A length of 0 reads an empty body, which decodes to no message and is
// passed over like any undecodable body; the channel keeps reading.
void CastChannel::readBody(uint32_t length) {
    std::weak_ptr<CastChannel> weak = weak_from_this();
    auto io = io_;
    auto body = std::make_shared<std::vector<uint8_t>>(length);
    asio::async_read(io->stream, asio::buffer(*body),
                     [weak, io, body](const asio::error_code& ec, size_t n) {
                         auto self = weak.lock();
                         if (!self) return;
                         if (ec || n != body->size()) {
                             self->close();
                             return;
                         }
                         if (self->handle(CastMessage::decode(*body))) self->readHeader();
                     });
}

bool CastChannel::handle(const std::optional<CastMessage>& message) {
    if (!message) return true;
    auto object = GoogleCast::parse(message->payload);
    if (!object) return true;
    auto type = GoogleCast::type(*object);
    if (message->channel == GoogleCast::heartbeat && type == "PING") {
        send(GoogleCast::heartbeat, message->source, GoogleCast::pong());
        return true;
    }
    if (message->channel == GoogleCast::connection && type == "CLOSE") {
        close();
        return false;
    }
    offer(*object);
    return true;
}

void CastChannel::offer(const JSONObject& object) {
    std::optional<Waiter> picked;
    std::optional<uint64_t> key;
    {
        std::lock_guard lock(mutex_);
        for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
            if (!it->second.match(object)) continue;
            key = it->first;
            picked = std::move(it->second);
            waiters_.erase(it);
            break;
        }
    }
    if (!picked) return;
    io_->timeouts.erase(*key);
    picked->done(object);
}

bool CastChannel::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

int64_t CastChannel::newRequestId() {
    std::lock_guard lock(mutex_);
    return nextId_++;
}

void CastChannel::send(std::string_view channel, std::string_view destination,
                       const JSONObject& payload) {
    CastMessage message{std::string(GoogleCast::sender), std::string(destination),
                        std::string(channel), GoogleCast::encode(payload)};
    auto body = message.encode();
    std::vector<uint8_t> frame(4 + body.size());
    auto length = static_cast<uint32_t>(body.size());
    frame[0] = uint8_t(length >> 24);
    frame[1] = uint8_t(length >> 16);
    frame[2] = uint8_t(length >> 8);
    frame[3] = uint8_t(length);
    std::copy(body.begin(), body.end(), frame.begin() + 4);
    auto io = io_;
    // Asio allows one write at a time on a stream; each message is still
    // one write of header and body together, queued behind the one under way.
    asio::dispatch(io->strand, [io, frame = std::move(frame)]() mutable {
        if (io->closed) return;
        io->outbox.push_back(std::move(frame));
        if (!io->writing) writeNext(io);
    });
}

void CastChannel::request(std::string_view channel, std::string_view destination,
                          const JSONObject& payload, std::chrono::milliseconds timeout, Match match,
                          Reply done) {
    std::string label = GoogleCast::type(payload).value_or("a request");
    uint64_t key = 0;
    {
        std::unique_lock lock(mutex_);
        if (!open_) {
            lock.unlock();
            done(Unexpected(ProtocolError("not connected to the TV")));
            return;
        }
        key = nextWaiter_++;
        waiters_.emplace(key, Waiter{std::move(match), std::move(done)});
    }
    // Sent only once the waiter is in place, so a fast reply finds it.
    send(channel, destination, payload);
    armTimeout(key, timeout, std::move(label));
}

void CastChannel::armTimeout(uint64_t key, std::chrono::milliseconds timeout, std::string label) {
    std::weak_ptr<CastChannel> weak = weak_from_this();
    auto io = io_;
    asio::dispatch(io->strand, [weak, io, key, timeout, label = std::move(label)] {
        auto self = weak.lock();
        if (!self || io->closed) return;
        {
            std::lock_guard lock(self->mutex_);
            if (!self->waiters_.contains(key)) return;  // already answered
        }
        auto [timer, added] = io->timeouts.try_emplace(key, io->strand);
        timer->second.expires_after(timeout);
        timer->second.async_wait([weak, io, key, label](const asio::error_code& ec) {
            if (ec) return;  // answered or closed
            io->timeouts.erase(key);
            if (auto self = weak.lock()) self->expire(key, label);
        });
    });
}

void CastChannel::expire(uint64_t key, const std::string& label) {
    std::optional<Waiter> waiter;
    {
        std::lock_guard lock(mutex_);
        auto it = waiters_.find(key);
        if (it == waiters_.end()) return;
        waiter = std::move(it->second);
        waiters_.erase(it);
    }
    waiter->done(Unexpected(ProtocolError("the TV didn't answer " + label)));
}

void CastChannel::close() {
    std::map<uint64_t, Waiter> taken;
    {
        std::lock_guard lock(mutex_);
        open_ = false;
        taken.swap(waiters_);
    }
    shutDown(io_);
    for (auto& [key, waiter] : taken) {
        waiter.done(Unexpected(ProtocolError("the TV closed the connection")));
    }
}

}  // namespace pontil

#include "Pontil/share/PhoneDriveBridge.h"

#include <algorithm>
#include <array>
#include <asio/post.hpp>
#include <asio/write.hpp>

#include "Pontil/share/PhoneDriveLineReader.h"
#include "Pontil/share/PhoneDriveToken.h"
#include "PontilKit/base/LoopbackOwner.h"

namespace pontil {

namespace {

using asio::ip::tcp;

constexpr std::chrono::milliseconds kFirstAcceptBackoff{10};
constexpr std::chrono::milliseconds kLastAcceptBackoff{1000};

// Errors that leave the listener sound: out of descriptors or memory for a
// moment, or a peer that gave up before it was accepted.
bool passing(const asio::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
           ec == std::errc::too_many_files_open_in_system || ec == std::errc::protocol_error;
}

}  // namespace

// One accepted socket. Lives as long as an operation or the handler's reply
// function holds it; the last holder closes the socket, on whatever thread.
class PhoneDriveBridge::Connection : public std::enable_shared_from_this<Connection> {
  public:
    enum class Phase { reading, waiting, lingering, closed };

    Connection(tcp::socket socket, const Strand& strand, std::shared_ptr<std::atomic<size_t>> open)
        : socket_(std::move(socket)), timer_(strand), open_(std::move(open)) {
        ++*open_;
    }
    ~Connection() { --*open_; }

    void begin(std::weak_ptr<PhoneDriveBridge> bridge, std::chrono::milliseconds timeout) {
        armTimer(timeout);
        read(std::move(bridge));
    }

    // From admission on, the deadline no longer applies.
    void admitted() {
        phase_ = Phase::waiting;
        timer_.cancel();
    }

    // The final message: then the sending side ends, the rest of what the
    // peer sends is drained briefly so the close is a clean one, and the
    // socket closes.
    void send(const PhoneDriveMessage::Reply& reply, std::chrono::milliseconds linger) {
        if (phase_ != Phase::waiting) return;
        phase_ = Phase::lingering;
        out_ = PhoneDriveMessage::line(reply);
        auto self = shared_from_this();
        asio::async_write(socket_, asio::buffer(out_),
                          [self, linger](const asio::error_code& ec, size_t) {
                              asio::error_code ignored;
                              self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
                              if (ec) return self->close();
                              self->armTimer(linger);
                              self->drain(0);
                          });
    }

    void close() {
        phase_ = Phase::closed;
        asio::error_code ignored;
        timer_.cancel();
        socket_.close(ignored);
    }

  private:
    void armTimer(std::chrono::milliseconds timeout) {
        timer_.expires_after(timeout);
        std::weak_ptr<Connection> weak = weak_from_this();
        timer_.async_wait([weak](const asio::error_code& ec) {
            auto self = weak.lock();
            if (ec || !self) return;
            // An expiry already queued when the request was admitted is stale.
            if (self->phase_ == Phase::reading || self->phase_ == Phase::lingering) self->close();
        });
    }

    void read(std::weak_ptr<PhoneDriveBridge> bridge) {
        auto self = shared_from_this();
        socket_.async_read_some(
            asio::buffer(chunk_), [self, bridge](const asio::error_code& ec, size_t n) {
                if (self->phase_ != Phase::reading) return;
                auto state = ec ? PhoneDriveLineReader::State::refused
                                : self->reader_.add(std::string_view(self->chunk_.data(), n));
                if (state == PhoneDriveLineReader::State::reading) return self->read(bridge);
                auto owner = bridge.lock();
                if (state == PhoneDriveLineReader::State::refused || !owner) return self->close();
                owner->answer(self, self->reader_.line());
            });
    }

    void drain(size_t drained) {
        auto self = shared_from_this();
        socket_.async_read_some(asio::buffer(chunk_),
                                [self, drained](const asio::error_code& ec, size_t n) {
                                    if (self->phase_ != Phase::lingering) return;
                                    if (ec || drained + n > PhoneDriveLineReader::kMaxLine)
                                        return self->close();
                                    self->drain(drained + n);
                                });
    }

    tcp::socket socket_;
    asio::steady_timer timer_;
    std::shared_ptr<std::atomic<size_t>> open_;
    PhoneDriveLineReader reader_;
    std::array<char, PhoneDriveLineReader::kReadSize> chunk_{};
    std::string out_;
    Phase phase_ = Phase::reading;
};

std::shared_ptr<PhoneDriveBridge> PhoneDriveBridge::create(asio::io_context& loop,
                                                           Options options) {
    return std::shared_ptr<PhoneDriveBridge>(new PhoneDriveBridge(loop, std::move(options)));
}

PhoneDriveBridge::PhoneDriveBridge(asio::io_context& loop, Options options)
    : strand_(asio::make_strand(loop)),
      options_(std::move(options)),
      token_(PhoneDriveToken::make()) {}

PhoneDriveBridge::~PhoneDriveBridge() {
    // The pending accept holds the acceptor; closing it on the strand ends it.
    if (acceptor_)
        asio::post(strand_, [acceptor = acceptor_] {
            asio::error_code ignored;
            acceptor->close(ignored);
        });
}

void PhoneDriveBridge::setHandler(Handler handler) {
    handler_ = std::move(handler);
}

void PhoneDriveBridge::start() {
    std::weak_ptr<PhoneDriveBridge> weak = weak_from_this();
    asio::post(strand_, [weak] {
        if (auto self = weak.lock()) self->listen();
    });
}

std::optional<tcp::endpoint> PhoneDriveBridge::listeningOn() const {
    std::lock_guard guard(lock_);
    return listeningOn_;
}

void PhoneDriveBridge::listen() {
    if (acceptor_) return;
    auto acceptor = std::make_shared<tcp::acceptor>(strand_);
    const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    asio::error_code ec;
    acceptor->open(loopback.protocol(), ec);
    if (!ec) acceptor->bind(loopback, ec);
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    tcp::endpoint local;
    if (!ec) local = acceptor->local_endpoint(ec);
    if (ec) {
        options_.log.error("Drive bridge unavailable: " + ec.message());
        return;
    }
    acceptor_ = std::move(acceptor);
    {
        std::lock_guard guard(lock_);
        listeningOn_ = local;
    }
    publish(local.port());
    acceptNext();
}

void PhoneDriveBridge::publish(uint16_t port) {
    auto saved = PhoneDriveMessage::save({port, token_}, options_.folder);
    if (!saved)
        options_.log.error("Could not save the drive bridge's port: " +
                           saved.error().description());
}

void PhoneDriveBridge::acceptNext() {
    std::weak_ptr<PhoneDriveBridge> weak = weak_from_this();
    auto acceptor = acceptor_;
    acceptor->async_accept([weak, acceptor](const asio::error_code& ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
        auto self = weak.lock();
        if (!self) return;
        if (!ec) {
            self->acceptBackoff_ = {};
            self->admit(std::move(socket));
            return self->acceptNext();
        }
        // The waiting connection stays queued, so accepting again at once
        // would fail again at once.
        if (passing(ec)) return self->acceptLater();
        self->options_.log.error("Drive bridge stopped: " + ec.message());
    });
}

void PhoneDriveBridge::acceptLater() {
    acceptBackoff_ = std::clamp(acceptBackoff_ * 2, kFirstAcceptBackoff, kLastAcceptBackoff);
    auto timer = std::make_shared<asio::steady_timer>(strand_, acceptBackoff_);
    std::weak_ptr<PhoneDriveBridge> weak = weak_from_this();
    timer->async_wait([weak, timer](const asio::error_code& ec) {
        auto self = weak.lock();
        if (!ec && self && self->acceptor_->is_open()) self->acceptNext();
    });
}

void PhoneDriveBridge::admit(tcp::socket socket) {
    // Over the cap, or from another user's program, the socket closes here,
    // before a byte is read: another user's connections must not take the
    // places of this user's file system.
    if (open_->load() >= options_.maxConnections ||
        loopbackPeerIsAnotherUsers(socket.native_handle()))
        return;
    auto connection = std::make_shared<Connection>(std::move(socket), strand_, open_);
    connection->begin(weak_from_this(), options_.admissionTimeout);
}

void PhoneDriveBridge::answer(const std::shared_ptr<Connection>& connection,
                              const std::string& line) {
    auto request = PhoneDriveMessage::decodeRequest(line);
    if (!request || !PhoneDriveToken::matches(token_, request->token)) return connection->close();
    connection->admitted();
    const auto linger = options_.admissionTimeout;
    if (!handler_) {
        PhoneDriveMessage::Reply offline;
        offline.error = std::string(PhoneDriveMessage::Reply::offline);
        return connection->send(offline, linger);
    }

    auto once = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<PhoneDriveBridge> weak = weak_from_this();
    ReplyFunction reply = [weak, connection, strand = strand_, once,
                           linger](PhoneDriveMessage::Reply message) {
        if (once->exchange(true)) return;
        asio::post(strand, [weak, connection, linger, message = std::move(message)] {
            // With the bridge gone, dropping the connection closes it.
            if (weak.lock()) connection->send(message, linger);
        });
    };
    handler_(std::move(*request), std::move(reply));
}

}  // namespace pontil

#include "Pontil/browser/BrowserBridge.h"

#include <algorithm>
#include <array>
#include <asio/bind_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <deque>

#include "PontilKit/base/EventLoopGroup.h"
#include "PontilKit/base/LoopbackOwner.h"
#include "PontilKit/base/RandomUuid.h"
#include "PontilKit/base/TextTools.h"

namespace pontil {

namespace {

using asio::ip::tcp;
using BridgeStrand = asio::strand<asio::io_context::executor_type>;

constexpr size_t kBridgeReadSize = 65'536;
constexpr std::chrono::milliseconds kBridgeAcceptRetry{100};

// Errors that leave the listener sound: out of descriptors or memory for a
// moment, or a peer that gave up before it was accepted.
bool passingAcceptError(const asio::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
           ec == std::errc::too_many_files_open_in_system || ec == std::errc::protocol_error;
}

}  // namespace

// The socket of one connection and what reading and writing it need. Only
// touched on the strand; the loop it belongs to lives as long as it does.
struct BrowserConnection::Channel : std::enable_shared_from_this<Channel> {
    Channel(std::shared_ptr<void> keepAlive, BridgeStrand strand, tcp::socket socket,
            std::shared_ptr<std::atomic<size_t>> count)
        : keepAlive(std::move(keepAlive)),
          strand(std::move(strand)),
          socket(std::move(socket)),
          timer(this->strand),
          count(std::move(count)) {
        ++*this->count;
    }
    ~Channel() { --*count; }

    void cutOff() {
        cut = true;
        asio::error_code ignored;
        timer.cancel();
        socket.close(ignored);
    }

    void write(std::string bytes) {
        std::weak_ptr<Channel> weak = weak_from_this();
        asio::post(strand, [weak, bytes = std::move(bytes)]() mutable {
            auto self = weak.lock();
            if (!self || self->cut) return;
            self->outgoing.push_back(std::move(bytes));
            if (self->outgoing.size() == 1) self->writeNext();
        });
    }

    void writeNext() {
        auto self = shared_from_this();
        asio::async_write(socket, asio::buffer(outgoing.front()),
                          asio::bind_executor(strand, [self](const asio::error_code& ec, size_t) {
                              // A broken connection shows itself to the reader.
                              if (ec) return self->outgoing.clear();
                              self->outgoing.pop_front();
                              if (!self->outgoing.empty()) self->writeNext();
                          }));
    }

    // Declared first: the loop outlives the socket and the timer.
    std::shared_ptr<void> keepAlive;
    BridgeStrand strand;
    tcp::socket socket;
    asio::steady_timer timer;
    std::shared_ptr<std::atomic<size_t>> count;
    std::array<char, kBridgeReadSize> chunk{};
    std::string buffer;
    // How far `buffer` is known to hold no line feed.
    size_t scanned = 0;
    bool trusted = false;
    bool cut = false;
    std::deque<std::string> outgoing;
};

BrowserConnection::BrowserConnection(std::string key, std::shared_ptr<Channel> channel)
    : key(std::move(key)), channel_(std::move(channel)) {}

BrowserConnection::~BrowserConnection() = default;

void BrowserConnection::send(const std::string& line) {
    channel_->write(line + '\n');
}

struct BrowserBridge::Listener {
    BridgeStrand strand;
    std::shared_ptr<tcp::acceptor> acceptor;
    // Every socket accepted and not yet closed, admitted or not.
    std::shared_ptr<std::atomic<size_t>> count = std::make_shared<std::atomic<size_t>>(0);
};

BrowserBridge::BrowserBridge() : BrowserBridge(Options()) {}

BrowserBridge::BrowserBridge(Options options)
    : token(BrowserEndpoint::newToken()), options_(std::move(options)) {}

BrowserBridge::~BrowserBridge() {
    // The pending accept holds the acceptor; closing it on the strand ends it.
    if (listener_)
        asio::post(listener_->strand, [acceptor = listener_->acceptor] {
            asio::error_code ignored;
            acceptor->close(ignored);
        });
    listener_.reset();
    loop_.reset();
}

void BrowserBridge::start() {
    if (listener_) return;
    if (!loop_) loop_ = std::make_shared<EventLoopGroup>(1);
    auto listener = std::make_shared<Listener>(Listener{asio::make_strand(loop_->loop(0)), {}});
    listener->acceptor = std::make_shared<tcp::acceptor>(listener->strand);
    const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    asio::error_code ec;
    auto& acceptor = *listener->acceptor;
    acceptor.open(loopback.protocol(), ec);
    if (!ec) acceptor.bind(loopback, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    tcp::endpoint local;
    if (!ec) local = acceptor.local_endpoint(ec);
    if (ec) {
        options_.log.error("Browser bridge unavailable: " + ec.message());
        return;
    }
    listener_ = listener;
    {
        std::lock_guard guard(lock_);
        port_ = local.port();
    }
    std::weak_ptr<BrowserBridge> weak = weak_from_this();
    asio::post(listener->strand, [weak, port = local.port()] {
        auto self = weak.lock();
        if (!self) return;
        auto file = self->options_.endpointFile.empty() ? BrowserEndpoint::file()
                                                        : self->options_.endpointFile;
        auto saved = BrowserEndpoint{port, self->token}.save(file);
        if (!saved)
            self->options_.log.error("Could not save the browser bridge's port: " +
                                     saved.error().description());
        self->acceptNext();
    });
}

std::optional<uint16_t> BrowserBridge::port() const {
    std::lock_guard guard(lock_);
    return port_;
}

std::vector<std::shared_ptr<BrowserConnection>> BrowserBridge::openConnections() const {
    std::lock_guard guard(lock_);
    return open_;
}

void BrowserBridge::broadcast(const std::string& line) {
    for (const auto& connection : openConnections()) connection->send(line);
}

void BrowserBridge::acceptNext() {
    std::weak_ptr<BrowserBridge> weak = weak_from_this();
    auto listener = listener_;
    listener->acceptor->async_accept(asio::bind_executor(
        listener->strand, [weak, listener](const asio::error_code& ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !listener->acceptor->is_open()) return;
            auto self = weak.lock();
            if (!self) return;
            if (!ec) {
                // Over the cap, or from another user's program, the socket
                // closes here, before a byte is read: another user's
                // connections must not take the places of this user's browsers.
                if (listener->count->load() < self->options_.maxConnections &&
                    !loopbackPeerIsAnotherUsers(socket.native_handle())) {
                    auto channel = std::make_shared<BrowserConnection::Channel>(
                        self->loop_->keepAlive(), listener->strand, std::move(socket),
                        listener->count);
                    self->accept(std::make_shared<BrowserConnection>(randomUuid(), channel));
                }
                return self->acceptNext();
            }
            if (!passingAcceptError(ec))
                return self->options_.log.error("Browser bridge stopped: " + ec.message());
            // The waiting connection stays queued: accepting again at once
            // would fail again at once.
            auto timer = std::make_shared<asio::steady_timer>(listener->strand, kBridgeAcceptRetry);
            timer->async_wait([weak, timer](const asio::error_code& waited) {
                auto again = weak.lock();
                if (!waited && again) again->acceptNext();
            });
        }));
}

void BrowserBridge::accept(std::shared_ptr<BrowserConnection> connection) {
    auto& channel = connection->channel();
    channel.timer.expires_after(options_.admissionTimeout);
    std::weak_ptr<BrowserConnection> weak = connection;
    channel.timer.async_wait([weak](const asio::error_code& ec) {
        auto self = weak.lock();
        if (ec || !self) return;
        // An expiry queued just as the token line came in is stale.
        if (!self->channel().trusted) self->channel().cutOff();
    });
    read(connection);
}

void BrowserBridge::read(const std::shared_ptr<BrowserConnection>& connection) {
    auto& channel = connection->channel();
    std::weak_ptr<BrowserBridge> weak = weak_from_this();
    channel.socket.async_read_some(
        asio::buffer(channel.chunk),
        asio::bind_executor(
            channel.strand, [weak, connection](const asio::error_code& ec, size_t n) {
                auto& channel = connection->channel();
                auto self = weak.lock();
                if (!self) return channel.cutOff();
                if (channel.cut) return self->closed(connection);
                channel.buffer.append(channel.chunk.data(), n);
                if (!self->takeLines(connection)) return;
                const size_t limit = channel.trusted ? maxLine : self->options_.maxTokenLine;
                if (ec || channel.buffer.size() > limit) {
                    channel.cutOff();
                    return self->closed(connection);
                }
                self->read(connection);
            }));
}

bool BrowserBridge::takeLines(const std::shared_ptr<BrowserConnection>& connection) {
    auto& channel = connection->channel();
    auto& buffer = channel.buffer;
    size_t start = 0;
    size_t end = 0;
    while ((end = buffer.find('\n', std::max(start, channel.scanned))) != std::string::npos) {
        auto line = text::repairedUtf8(std::string_view(buffer).substr(start, end - start));
        start = end + 1;
        if (!channel.trusted) {
            if (!BrowserEndpoint{0, token}.accepts(line)) {
                channel.cutOff();
                return false;
            }
            channel.trusted = true;
            channel.timer.cancel();
            {
                std::lock_guard guard(lock_);
                open_.push_back(connection);
            }
            if (onConnected) onConnected(connection);
            continue;
        }
        if (auto request = BrowserRequest::parse(line); request && onRequest)
            onRequest(connection, *request);
    }
    buffer.erase(0, start);
    channel.scanned = buffer.size();
    return true;
}

void BrowserBridge::closed(const std::shared_ptr<BrowserConnection>& connection) {
    {
        std::lock_guard guard(lock_);
        auto found = std::find(open_.begin(), open_.end(), connection);
        if (found == open_.end()) return;
        open_.erase(found);
    }
    if (onClosed) onClosed(connection);
}

}  // namespace pontil

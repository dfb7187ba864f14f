#include "PontilKit/PayloadTransfer.h"

#include <openssl/ssl.h>
#include <unistd.h>

#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "PontilKit/DeviceTlsContext.h"
#include "PontilKit/EventLoopGroup.h"
#include "PontilKit/PayloadConnection.h"

namespace pontil {

namespace {

const char* const kNotPaired = "payload peer is not the paired device";

// A one-shot completion: whichever of the transfer, the check or the timer
// reports first wins.
class Once {
  public:
    explicit Once(PayloadTransfer::Completion completion) : completion_(std::move(completion)) {}
    void call(Result<void> outcome) {
        PayloadTransfer::Completion completion;
        {
            std::lock_guard guard(lock_);
            completion.swap(completion_);
        }
        if (completion) completion(std::move(outcome));
    }

  private:
    std::mutex lock_;
    PayloadTransfer::Completion completion_;
};

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Sends a file, one chunk in flight at a time.
class Upload : public std::enable_shared_from_this<Upload> {
  public:
    Upload(std::shared_ptr<PayloadConnection> connection, int fd,
           PayloadTransfer::Progress onProgress, std::shared_ptr<Once> done)
        : connection_(std::move(connection)),
          fd_(fd),
          onProgress_(std::move(onProgress)),
          done_(std::move(done)),
          buffer_(PayloadTransfer::kChunkSize) {}
    ~Upload() { closeFd(fd_); }

    void sendNext() {
        ssize_t n;
        do {
            n = ::read(fd_, buffer_.data(), buffer_.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) return fail(ProtocolError(std::strerror(errno)));
        if (n == 0) {
            closeFd(fd_);
            connection_->shutdownThenClose();
            done_->call({});
            return;
        }
        auto self = shared_from_this();
        asio::async_write(connection_->stream(),
                          asio::buffer(buffer_.data(), static_cast<size_t>(n)),
                          [self, n](const asio::error_code& ec, size_t) {
                              if (ec) return self->fail(errorFrom(ec));
                              if (self->onProgress_) self->onProgress_(n);
                              // A new task per chunk keeps the chain off the stack.
                              asio::post(self->connection_->loop(), [self] { self->sendNext(); });
                          });
    }

    void fail(ProtocolError error) {
        closeFd(fd_);
        connection_->close();
        done_->call(Unexpected(std::move(error)));
    }

  private:
    std::shared_ptr<PayloadConnection> connection_;
    int fd_;
    PayloadTransfer::Progress onProgress_;
    std::shared_ptr<Once> done_;
    std::vector<uint8_t> buffer_;
};

bool writeAll(int fd, std::span<const uint8_t> data, std::string& error) {
    size_t written = 0;
    while (written < data.size()) {
        ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// One offer. Once started it lives on its loop thread: it listens until a
// connection presents the paired certificate and then serves that one alone.
// A connection that fails the handshake, presents another certificate or
// stays silent past the handshake bound is closed, and the offer listens on;
// the offer's own time-out closes whatever has not passed by then.
struct PayloadTransfer::Offer : std::enable_shared_from_this<Offer> {
    // Connections in their handshake at once; more are closed on arrival.
    static constexpr size_t kMaxCandidates = 8;

    std::vector<uint8_t> expected;
    std::shared_ptr<Once> done;
    asio::io_context* loop = nullptr;
    std::shared_ptr<asio::ip::tcp::acceptor> acceptor;
    std::shared_ptr<asio::steady_timer> timer;
    std::shared_ptr<asio::ssl::context> tls;
    Timeouts timeouts;
    // Loop thread only.
    bool served = false;                   // a connection passed the check
    bool expired = false;                  // the offer's time is up
    std::optional<ProtocolError> refusal;  // why the last connection was turned away
    std::vector<std::weak_ptr<PayloadConnection>> candidates;  // accepted, not yet checked
    // File offers.
    int fd = -1;
    Progress onProgress;
    // Stream offers.
    std::shared_ptr<PayloadStream> stream;

    void start();
    void acceptNext();
    void handshake(const std::shared_ptr<PayloadConnection>& connection);
    void check(const std::shared_ptr<PayloadConnection>& connection, const asio::error_code& ec,
               bool tookTooLong);
    void refuse(const std::shared_ptr<PayloadConnection>& connection, ProtocolError reason);
    void serve(const std::shared_ptr<PayloadConnection>& connection);
    void serveStream(const std::shared_ptr<PayloadConnection>& connection);
    void stopListening();
    void expire();
};

void PayloadTransfer::Offer::start() {
    auto self = shared_from_this();
    timer = std::make_shared<asio::steady_timer>(*loop, timeouts.offer);
    timer->async_wait([self](const asio::error_code& ec) {
        if (!ec) self->expire();
    });
    acceptNext();
}

void PayloadTransfer::Offer::acceptNext() {
    auto connection = std::make_shared<PayloadConnection>(*loop, *tls);
    acceptor->async_accept(connection->stream().lowest_layer(),
                           [self = shared_from_this(), connection](const asio::error_code& ec) {
                               if (ec) return;  // closed: served or timed out
                               self->handshake(connection);
                               self->acceptNext();
                           });
}

// Bounded in time, so a silent or slow connection cannot hold a place.
void PayloadTransfer::Offer::handshake(const std::shared_ptr<PayloadConnection>& connection) {
    std::erase_if(candidates, [](const auto& c) { return c.expired(); });
    if (served || expired || candidates.size() >= kMaxCandidates) {
        connection->close();
        return;
    }
    candidates.push_back(connection);
    auto bound = std::make_shared<asio::steady_timer>(*loop, timeouts.handshake);
    auto tookTooLong = std::make_shared<bool>(false);
    bound->async_wait([weak = std::weak_ptr(connection), tookTooLong](const asio::error_code& ec) {
        if (ec) return;
        if (auto connection = weak.lock()) {
            *tookTooLong = true;
            connection->close();
        }
    });
    connection->stream().async_handshake(
        asio::ssl::stream_base::server,
        [self = shared_from_this(), connection, bound, tookTooLong](const asio::error_code& ec) {
            bound->cancel();
            self->check(connection, ec, *tookTooLong);
        });
}

void PayloadTransfer::Offer::check(const std::shared_ptr<PayloadConnection>& connection,
                                   const asio::error_code& ec, bool tookTooLong) {
    std::erase_if(candidates, [&](const auto& c) { return c.expired() || c.lock() == connection; });
    if (served || expired) {
        connection->close();
        return;
    }
    if (tookTooLong) return refuse(connection, errorFrom(asio::error::timed_out));
    if (ec) return refuse(connection, errorFrom(ec));
    auto der = connection->peerCertificateDER();
    if (!der || *der != expected) return refuse(connection, ProtocolError(kNotPaired));
    served = true;
    stopListening();
    serve(connection);
}

// The offer goes on; the reason is reported only if nobody passes in time.
void PayloadTransfer::Offer::refuse(const std::shared_ptr<PayloadConnection>& connection,
                                    ProtocolError reason) {
    connection->close();
    refusal = std::move(reason);
}

void PayloadTransfer::Offer::serve(const std::shared_ptr<PayloadConnection>& connection) {
    if (stream) return serveStream(connection);
    int file = std::exchange(fd, -1);
    std::make_shared<Upload>(connection, file, onProgress, done)->sendNext();
}

void PayloadTransfer::Offer::serveStream(const std::shared_ptr<PayloadConnection>& connection) {
    stream->opened(connection);
    // Read only to learn when the peer leaves or the stream closed it.
    auto self = shared_from_this();
    auto sink = std::make_shared<std::vector<uint8_t>>(4096);
    auto watch = std::make_shared<std::function<void()>>();
    *watch = [self, connection, sink, weak = std::weak_ptr(watch)] {
        // The pending read keeps the loop alive; the loop holds itself only
        // weakly, so nothing outlives the connection.
        connection->stream().async_read_some(
            asio::buffer(*sink),
            [self, connection, sink, next = weak.lock()](const asio::error_code& ec, size_t) {
                if (!ec) {
                    if (next) (*next)();
                    return;
                }
                bool ended = ec == asio::error::eof || ec == asio::error::operation_aborted ||
                             ec == asio::ssl::error::stream_truncated || connection->isClosed();
                connection->close();
                self->done->call(ended ? Result<void>() : Unexpected(errorFrom(ec)));
            });
    };
    // Weak: the offer holds the stream, which holds this connection; a
    // strong capture would keep all three alive until the stream finished,
    // and for ever at exit.
    connection->onWriteError = [weak = weak_from_this()](const asio::error_code& ec) {
        if (auto offer = weak.lock()) offer->done->call(Unexpected(errorFrom(ec)));
    };
    (*watch)();
}

// Later connection attempts are refused; connections still in their
// handshake are closed.
void PayloadTransfer::Offer::stopListening() {
    asio::error_code ignored;
    acceptor->close(ignored);
    for (auto& candidate : std::exchange(candidates, {}))
        if (auto connection = candidate.lock()) connection->close();
}

void PayloadTransfer::Offer::expire() {
    expired = true;
    stopListening();
    if (stream) {
        if (!stream->isOpen())
            done->call(
                Unexpected(refusal.value_or(ProtocolError("the peer never opened the stream"))));
    } else if (!served) {
        closeFd(fd);
        done->call(
            Unexpected(refusal.value_or(ProtocolError("the peer never downloaded the payload"))));
    }
}

EventLoopGroup& PayloadTransfer::group() {
    // Kept for the rest of the process: payload connections may outlive any
    // one owner. OpenSSL is set up before the loops exist, so that at exit the
    // loops stop before OpenSSL frees its state under a handshake.
    static const bool tlsReady = OPENSSL_init_ssl(0, nullptr) == 1;
    static EventLoopGroup payloadGroup(2);
    (void)tlsReady;
    return payloadGroup;
}

PayloadTransfer::PayloadTransfer(const DeviceCertificate& certificate, PortRange ports,
                                 Timeouts timeouts)
    : serverContext_(makeDeviceTlsContext(asio::ssl::context::tls_server, certificate)),
      clientContext_(makeDeviceTlsContext(asio::ssl::context::tls_client, certificate)),
      ports_(ports),
      timeouts_(timeouts) {}

PayloadTransfer::~PayloadTransfer() = default;

uint16_t PayloadTransfer::listen(Offer& offer) {
    offer.loop = &group().next();
    asio::error_code last = asio::error::address_in_use;
    for (uint32_t port = ports_.lower; port <= ports_.upper; ++port) {
        auto acceptor = std::make_shared<asio::ip::tcp::acceptor>(*offer.loop);
        asio::error_code ec;
        asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::any(), static_cast<uint16_t>(port));
        acceptor->open(endpoint.protocol(), ec);
        if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) acceptor->bind(endpoint, ec);
        if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
        if (!ec) {
            offer.acceptor = acceptor;
            return static_cast<uint16_t>(port);
        }
        last = ec;
    }
    throw errorFrom(last);
}

uint16_t PayloadTransfer::offer(std::vector<uint8_t> peerCertificateDER, int fd,
                                Progress onProgress, Completion completion) {
    auto offer = std::make_shared<Offer>();
    offer->expected = std::move(peerCertificateDER);
    offer->fd = fd;
    offer->onProgress = std::move(onProgress);
    uint16_t port = listen(*offer);
    offer->done = std::make_shared<Once>(std::move(completion));
    startOffer(offer);
    return port;
}

uint16_t PayloadTransfer::offer(std::vector<uint8_t> peerCertificateDER,
                                std::shared_ptr<PayloadStream> stream) {
    auto offer = std::make_shared<Offer>();
    offer->expected = std::move(peerCertificateDER);
    offer->stream = stream;
    uint16_t port = listen(*offer);
    offer->done = std::make_shared<Once>(
        [stream](Result<void> outcome) { stream->finished(std::move(outcome)); });
    startOffer(offer);
    return port;
}

void PayloadTransfer::startOffer(const std::shared_ptr<Offer>& offer) {
    offer->tls = serverContext_;
    offer->timeouts = timeouts_;
    asio::post(*offer->loop, [offer] { offer->start(); });
}

namespace {

// One fetch: connect, check the peer, then hand every chunk on.
class Download : public std::enable_shared_from_this<Download> {
  public:
    Download(std::shared_ptr<PayloadConnection> connection, int64_t size,
             std::vector<uint8_t> expected, PayloadTransfer::DataSink write,
             std::function<void()> onFinish, PayloadTransfer::Completion completion,
             PayloadTransfer::Timeouts timeouts)
        : connection_(std::move(connection)),
          size_(size),
          expected_(std::move(expected)),
          write_(std::move(write)),
          onFinish_(std::move(onFinish)),
          completion_(std::move(completion)),
          timeouts_(timeouts),
          timer_(connection_->loop()),
          resolver_(connection_->loop()),
          buffer_(PayloadTransfer::kChunkSize) {}

    void start(const std::string& host, uint16_t port) {
        auto self = shared_from_this();
        timer_.expires_after(timeouts_.connect);
        timer_.async_wait([self](const asio::error_code& ec) {
            if (ec || self->connected_) return;
            self->timedOut_ = true;
            self->resolver_.cancel();
            asio::error_code ignored;
            self->connection_->stream().lowest_layer().close(ignored);
        });
        resolver_.async_resolve(
            host, std::to_string(port), [self](const asio::error_code& ec, auto results) {
                if (ec) return self->connectFailed(ec);
                asio::async_connect(self->connection_->stream().lowest_layer(), results,
                                    [self](const asio::error_code& ec, const auto&) {
                                        if (ec) return self->connectFailed(ec);
                                        self->connected_ = true;
                                        self->armIdle();
                                        self->handshake();
                                    });
            });
    }

  private:
    void connectFailed(const asio::error_code& ec) {
        if (finished_) return;
        finished_ = true;
        timer_.cancel();
        connection_->close();
        completion_(Unexpected(timedOut_ ? errorFrom(asio::error::timed_out) : errorFrom(ec)));
    }

    // Chunks only stamp the time; the timer looks at the stamp when it fires,
    // so a busy fetch does not re-arm a timer for every chunk.
    void armIdle() {
        auto self = shared_from_this();
        lastActivity_ = std::chrono::steady_clock::now();
        timer_.expires_after(timeouts_.idle);
        timer_.async_wait([self](const asio::error_code& ec) { self->idleCheck(ec); });
    }

    void idleCheck(const asio::error_code& ec) {
        if (ec || finished_) return;
        auto quietFor = std::chrono::steady_clock::now() - lastActivity_;
        if (quietFor >= timeouts_.idle)
            return finish(Unexpected(ProtocolError("the peer stopped sending the payload")));
        auto self = shared_from_this();
        timer_.expires_after(timeouts_.idle - quietFor);
        timer_.async_wait([self](const asio::error_code& ec) { self->idleCheck(ec); });
    }

    void handshake() {
        auto self = shared_from_this();
        connection_->stream().async_handshake(
            asio::ssl::stream_base::client, [self](const asio::error_code& ec) {
                if (ec) return self->finish(Unexpected(errorFrom(ec)));
                auto der = self->connection_->peerCertificateDER();
                if (!der || *der != self->expected_)
                    return self->finish(Unexpected(ProtocolError(kNotPaired)));
                // A live stream may be silent for as long as its source is (a
                // still screen sends nothing): only file fetches have an idle limit.
                if (self->size_ < 0) self->timer_.cancel();
                self->readNext();
            });
    }

    void readNext() {
        auto self = shared_from_this();
        connection_->stream().async_read_some(
            asio::buffer(buffer_), [self](const asio::error_code& ec, size_t n) {
                if (self->finished_) return;
                if (ec) return self->ended(ec);
                self->lastActivity_ = std::chrono::steady_clock::now();
                int64_t take = static_cast<int64_t>(n);
                if (self->size_ >= 0) take = std::min(take, self->size_ - self->received_);
                if (auto error = self->write_(
                        std::span<const uint8_t>(self->buffer_.data(), static_cast<size_t>(take))))
                    return self->finish(Unexpected(std::move(*error)));
                self->received_ += take;
                if (self->size_ >= 0 && self->received_ >= self->size_) return self->finish({});
                self->readNext();
            });
    }

    void ended(const asio::error_code& ec) {
        bool closedByPeer = ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
        if (!closedByPeer) return finish(Unexpected(errorFrom(ec)));
        if (size_ >= 0 && received_ < size_) {
            return finish(
                Unexpected(ProtocolError("payload ended after " + std::to_string(received_) +
                                         " of " + std::to_string(size_) + " bytes")));
        }
        finish({});
    }

    void finish(Result<void> outcome) {
        if (finished_) return;
        finished_ = true;
        timer_.cancel();
        if (onFinish_) onFinish_();
        connection_->close();
        completion_(std::move(outcome));
    }

    std::shared_ptr<PayloadConnection> connection_;
    int64_t size_;
    std::vector<uint8_t> expected_;
    PayloadTransfer::DataSink write_;
    std::function<void()> onFinish_;
    PayloadTransfer::Completion completion_;
    PayloadTransfer::Timeouts timeouts_;
    asio::steady_timer timer_;
    asio::ip::tcp::resolver resolver_;
    std::vector<uint8_t> buffer_;
    int64_t received_ = 0;
    std::chrono::steady_clock::time_point lastActivity_;
    bool connected_ = false;
    bool timedOut_ = false;
    bool finished_ = false;
};

}  // namespace

void PayloadTransfer::download(std::string host, uint16_t port, int64_t size,
                               std::vector<uint8_t> expected, DataSink write,
                               std::function<void()> onFinish, Completion completion) {
    auto& loop = group().next();
    auto connection = std::make_shared<PayloadConnection>(loop, *clientContext_);
    auto fetch = std::make_shared<Download>(connection, size, std::move(expected), std::move(write),
                                            std::move(onFinish), std::move(completion), timeouts_);
    asio::post(loop, [fetch, host = std::move(host), port] { fetch->start(host, port); });
}

void PayloadTransfer::receive(std::string host, uint16_t port, int64_t size,
                              std::vector<uint8_t> peerCertificateDER, int fd, Progress onProgress,
                              Completion completion) {
    if (size < 0) {
        // A file payload must say how long it is; without a size the fetch
        // would write whatever the peer sends for as long as it likes.
        asio::post(group().next(), [completion = std::move(completion)] {
            completion(Unexpected(ProtocolError("payload has no valid size")));
        });
        return;
    }
    auto write = [fd, onProgress = std::move(onProgress)](
                     std::span<const uint8_t> chunk) -> std::optional<ProtocolError> {
        std::string error;
        if (!writeAll(fd, chunk, error)) return ProtocolError(error);
        if (onProgress) onProgress(static_cast<int64_t>(chunk.size()));
        return std::nullopt;
    };
    download(
        std::move(host), port, size, std::move(peerCertificateDER), std::move(write),
        [fd] { ::fsync(fd); }, std::move(completion));
}

void PayloadTransfer::stream(std::string host, uint16_t port,
                             std::vector<uint8_t> peerCertificateDER, DataSink onData,
                             Completion completion) {
    download(std::move(host), port, -1, std::move(peerCertificateDER), std::move(onData), nullptr,
             std::move(completion));
}

}  // namespace pontil

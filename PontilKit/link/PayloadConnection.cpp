#include "PontilKit/link/PayloadConnection.h"

#include <linux/sockios.h>
#include <openssl/err.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio/post.hpp>
#include <asio/ssl/error.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace pontil {

ProtocolError errorFrom(const asio::error_code& ec) {
    return ProtocolError(ec.message());
}

// What OpenSSL reads from and writes to. Reads take whatever has arrived,
// up to a batch, in one system call; OpenSSL then takes its records out of
// that buffer. Its own read-ahead would do the same but moves what is left
// of its buffer to the front before every record, copying each byte several
// times.
struct PayloadConnection::Wire {
    int fd = -1;
    // Made at `inSize` on a read that finds it absent (after releaseBuffers
    // too); never zeroed: each read fills what it uses.
    std::unique_ptr<uint8_t[]> in;
    size_t inSize = PayloadConnection::kBatch;
    size_t inHead = 0;
    size_t inTail = 0;
    bool inEnded = false;
    std::vector<uint8_t> out;
    size_t outHead = 0;
};

namespace {

int wireWrite(BIO* bio, const char* data, size_t length, size_t* done);
int wireRead(BIO* bio, char* data, size_t length, size_t* done);
long wireControl(BIO* bio, int command, long, void*);
int wireCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* wireMethod() {
    // Made once for the process; OpenSSL never frees methods it did not make.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "payload wire");
        BIO_meth_set_write_ex(m, wireWrite);
        BIO_meth_set_read_ex(m, wireRead);
        BIO_meth_set_ctrl(m, wireControl);
        BIO_meth_set_create(m, wireCreate);
        return m;
    }();
    return method;
}

int verifyIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

int verifyPeer(int, X509_STORE_CTX* context) {
    auto* ssl = static_cast<SSL*>(
        X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* box =
        ssl ? static_cast<PeerCertificateBox*>(SSL_get_ex_data(ssl, verifyIndex())) : nullptr;
    return box && box->verify(context) ? 1 : 0;
}

asio::error_code systemError(int code) {
    return asio::error_code(code, asio::error::get_system_category());
}

}  // namespace

namespace {

PayloadConnection::Wire& wireOf(BIO* bio) {
    return *static_cast<PayloadConnection::Wire*>(BIO_get_data(bio));
}

int wireWrite(BIO* bio, const char* data, size_t length, size_t* done) {
    auto& wire = wireOf(bio);
    BIO_clear_retry_flags(bio);
    // As bytes of the buffer's own type, so the copy is one memmove, not a
    // loop converting char by char.
    auto bytes = reinterpret_cast<const uint8_t*>(data);
    wire.out.insert(wire.out.end(), bytes, bytes + length);
    *done = length;
    return 1;
}

// Refills only once empty, so nothing is ever moved within the buffer.
int wireRead(BIO* bio, char* data, size_t length, size_t* done) {
    auto& wire = wireOf(bio);
    BIO_clear_retry_flags(bio);
    if (wire.inHead == wire.inTail) {
        if (!wire.in) wire.in = std::make_unique_for_overwrite<uint8_t[]>(wire.inSize);
        wire.inHead = wire.inTail = 0;
        ssize_t n;
        do {
            n = ::recv(wire.fd, wire.in.get(), wire.inSize, 0);
        } while (n < 0 && errno == EINTR);
        if (n == 0) wire.inEnded = true;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(bio);
        if (n <= 0) return 0;
        wire.inTail = static_cast<size_t>(n);
    }
    size_t n = std::min(length, wire.inTail - wire.inHead);
    std::memcpy(data, wire.in.get() + wire.inHead, n);
    wire.inHead += n;
    *done = n;
    return 1;
}

long wireControl(BIO* bio, int command, long, void*) {
    auto& wire = wireOf(bio);
    switch (command) {
        case BIO_CTRL_FLUSH:
            return 1;
        case BIO_CTRL_EOF:
            return wire.inEnded && wire.inHead == wire.inTail ? 1 : 0;
        case BIO_CTRL_PENDING:
            return static_cast<long>(wire.inTail - wire.inHead);
        case BIO_CTRL_WPENDING:
            return static_cast<long>(wire.out.size() - wire.outHead);
        default:
            return 0;
    }
}

}  // namespace

// Holds the connection while one of its socket waits is pending. The
// connection keeps its callers' handlers (handshake, read, flush, write
// error) while it waits, and those usually hold the connection or its owner.
// Should the loop end and drop the wait without running it (the process
// exits with the connection open), they go with the wait, as any handler
// held by a pending operation would; otherwise they would keep the
// connection alive for ever.
class PayloadConnection::Waiter {
  public:
    explicit Waiter(std::shared_ptr<PayloadConnection> connection)
        : connection_(std::move(connection)) {}
    Waiter(Waiter&&) = default;  // leaves the moved-from one empty
    Waiter& operator=(Waiter&&) = delete;
    ~Waiter() {
        if (connection_) connection_->dropHandlers();
    }
    // The wait ran: the handlers are needed again.
    std::shared_ptr<PayloadConnection> take() { return std::move(connection_); }

  private:
    std::shared_ptr<PayloadConnection> connection_;
};

template <typename Then>
void PayloadConnection::await(Socket::wait_type what, Then then) {
    socket_.async_wait(what, [waiter = Waiter(shared_from_this()),
                              then = std::move(then)](const asio::error_code& ec) mutable {
        auto self = waiter.take();
        then(*self, ec);
    });
}

void PayloadConnection::dropHandlers() {
    // Let go outside the members: a handler's captures may end its owner.
    auto handshake = std::exchange(handshakeDone_, nullptr);
    auto read = std::exchange(readDone_, nullptr);
    auto waiters = std::exchange(flushWaiters_, {});
    auto writeError = std::exchange(onWriteError, nullptr);
}

PayloadConnection::PayloadConnection(asio::io_context& loop, asio::ssl::context& tls)
    : loop_(loop), socket_(loop), wire_(std::make_unique<Wire>()) {
    wire_->out.reserve(kBatch + kBatch / 8);
    ssl_ = SSL_new(tls.native_handle());
    if (!ssl_) throw ProtocolError("TLS session cannot be made");
    for (bool reading : {false, true}) {
        BIO* bio = BIO_new(wireMethod());
        BIO_set_data(bio, wire_.get());
        reading ? SSL_set0_rbio(ssl_, bio) : SSL_set0_wbio(ssl_, bio);
    }
    SSL_set_ex_data(ssl_, verifyIndex(), box_.get());
    SSL_set_verify(ssl_, SSL_get_verify_mode(ssl_), verifyPeer);
}

PayloadConnection::~PayloadConnection() {
    SSL_free(ssl_);
}

std::optional<std::vector<uint8_t>> PayloadConnection::peerCertificateDER() {
    X509* peer = box_->verified();
    if (!peer) peer = SSL_get0_peer_certificate(ssl_);
    if (!peer) return std::nullopt;
    int length = i2d_X509(peer, nullptr);
    if (length <= 0) return std::nullopt;
    std::vector<uint8_t> der(static_cast<size_t>(length));
    unsigned char* out = der.data();
    if (i2d_X509(peer, &out) != length) return std::nullopt;
    return der;
}

void PayloadConnection::later(Handler handler, const asio::error_code& ec) {
    if (handler) asio::post(loop_, [handler = std::move(handler), ec] { handler(ec); });
}

asio::error_code PayloadConnection::errorOf(int reason, int systemCode) {
    if (reason == SSL_ERROR_ZERO_RETURN) return asio::error::eof;
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code != 0) return asio::error_code(static_cast<int>(code), asio::error::get_ssl_category());
    if (reason == SSL_ERROR_SYSCALL && systemCode != 0) return systemError(systemCode);
    return asio::ssl::error::stream_truncated;
}

// ---- handshake

void PayloadConnection::handshake(bool asServer, Handler done) {
    asio::error_code ec;
    if (!closed_) socket_.non_blocking(true, ec);
    if (closed_ || ec) return later(std::move(done), ec ? ec : asio::error::operation_aborted);
    // A payload's last bytes, an alert or close_notify must not wait for
    // the peer's delayed acknowledgement of what went before (Nagle's rule),
    // which costs a small file some 40 ms. Writes are whole batches anyway.
    asio::error_code ignored;
    socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
    wire_->fd = socket_.native_handle();
    asServer ? SSL_set_accept_state(ssl_) : SSL_set_connect_state(ssl_);
    handshakeDone_ = std::move(done);
    continueHandshake();
}

void PayloadConnection::continueHandshake() {
    // Once the outcome is known the caller's handler leaves the connection
    // and travels with the flush and the post that deliver it: should the
    // loop end and drop either unrun, the handler goes with it. Left in the
    // member, a handler holding its own connection would keep it for ever.
    for (;;) {
        if (closed_)
            return later(std::exchange(handshakeDone_, nullptr), asio::error::operation_aborted);
        ERR_clear_error();
        errno = 0;
        int result = SSL_do_handshake(ssl_);
        int systemCode = errno;
        if (result == 1) return flush(std::exchange(handshakeDone_, nullptr));
        int reason = SSL_get_error(ssl_, result);
        if (reason != SSL_ERROR_WANT_READ) {
            // The alert that says why goes out before the failure is reported.
            asio::error_code failed = errorOf(reason, systemCode);
            return flush(
                [done = std::exchange(handshakeDone_, nullptr), failed](const asio::error_code&) {
                    if (done) done(failed);
                });
        }
        flush(nullptr);
        await(Socket::wait_read, [](PayloadConnection& self, const asio::error_code& ec) {
            if (ec) return self.later(std::exchange(self.handshakeDone_, nullptr), ec);
            self.continueHandshake();
        });
        return;
    }
}

// ---- reading

void PayloadConnection::readSome(std::span<uint8_t> into, ReadHandler done, bool oneRecord) {
    oneRecord_ = oneRecord;
    readInto_ = into;
    readSoFar_ = 0;
    readDone_ = std::move(done);
    continueRead();
}

void PayloadConnection::continueRead() {
    auto self = shared_from_this();
    auto finish = [self](const asio::error_code& ec) {
        size_t n = std::exchange(self->readSoFar_, 0);
        asio::post(self->loop_,
                   [done = std::exchange(self->readDone_, nullptr), ec, n] { done(ec, n); });
    };
    for (;;) {
        if (closed_) return finish(asio::error::operation_aborted);
        asio::error_code ec;
        Step step = drainPlaintext(ec);
        // Bytes already taken go first; a lasting error shows on the next read.
        if (step == Step::done || (step == Step::failed && readSoFar_ > 0)) return finish({});
        if (step == Step::failed) return finish(ec);
        if (readSoFar_ > 0) return finish({});
        await(Socket::wait_read, [finish](PayloadConnection& self, const asio::error_code& ec) {
            if (ec) return finish(ec);
            self.continueRead();
        });
        return;
    }
}

PayloadConnection::Step PayloadConnection::drainPlaintext(asio::error_code& ec) {
    Step step = Step::done;
    while (readSoFar_ < readInto_.size()) {
        ERR_clear_error();
        errno = 0;
        size_t n = 0;
        int result =
            SSL_read_ex(ssl_, readInto_.data() + readSoFar_, readInto_.size() - readSoFar_, &n);
        int systemCode = errno;
        if (result == 1) {
            readSoFar_ += n;
            if (oneRecord_) break;
            continue;
        }
        int reason = SSL_get_error(ssl_, result);
        if (reason == SSL_ERROR_WANT_READ) {
            step = Step::wantRead;
        } else {
            ec = errorOf(reason, systemCode);
            step = Step::failed;
        }
        break;
    }
    // Reading may have produced an answer (a key update).
    if (wire_->out.size() > wire_->outHead && !flushing_) flush(nullptr);
    return step;
}

// ---- writing

void PayloadConnection::writeAll(std::span<const uint8_t> data, Handler done) {
    if (closed_) return later(std::move(done), asio::error::operation_aborted);
    if (!data.empty()) {
        ERR_clear_error();
        size_t written = 0;
        errno = 0;
        int result = SSL_write_ex(ssl_, data.data(), data.size(), &written);
        int systemCode = errno;
        if (result != 1)
            return later(std::move(done), errorOf(SSL_get_error(ssl_, result), systemCode));
    }
    flush(std::move(done));
}

void PayloadConnection::flush(Handler done) {
    if (done) flushWaiters_.push_back(std::move(done));
    if (flushing_) return;
    flushing_ = true;
    sendMore();
}

void PayloadConnection::sendMore() {
    auto& wire = *wire_;
    for (;;) {
        if (closed_) return finishFlush(asio::error::operation_aborted);
        if (wire.outHead == wire.out.size()) {
            wire.out.clear();
            wire.outHead = 0;
            return finishFlush({});
        }
        ssize_t n = ::send(socket_.native_handle(), wire.out.data() + wire.outHead,
                           wire.out.size() - wire.outHead, MSG_NOSIGNAL);
        if (n >= 0) {
            wire.outHead += static_cast<size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return finishFlush(systemError(errno));
        await(Socket::wait_write, [](PayloadConnection& self, const asio::error_code& ec) {
            if (ec) return self.finishFlush(ec);
            self.sendMore();
        });
        return;
    }
}

void PayloadConnection::finishFlush(const asio::error_code& ec) {
    flushing_ = false;
    for (auto& waiter : std::exchange(flushWaiters_, {})) later(std::move(waiter), ec);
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

void PayloadConnection::reset() {
    asio::post(loop_, [self = shared_from_this()] { self->closeOnLoop(true); });
}

void PayloadConnection::pump() {
    if (writing_ || closed_) return;
    if (outbox_.empty()) {
        if (closeWhenDrained_) shutdownThenClose();
        return;
    }
    writing_ = true;
    auto self = shared_from_this();
    writeAll(outbox_.front(), [self](const asio::error_code& ec) {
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

// ---- waiting at the end

size_t PayloadConnection::unacknowledged() {
    size_t pending = wire_->out.size() - wire_->outHead;
    int queued = 0;
    if (!closed_ && ::ioctl(socket_.native_handle(), SIOCOUTQ, &queued) == 0 && queued > 0)
        pending += static_cast<size_t>(queued);
    return pending;
}

void PayloadConnection::releaseBuffers() {
    auto& wire = *wire_;
    if (wire.inHead == wire.inTail) {
        wire.in.reset();
        wire.inHead = wire.inTail = 0;
    }
    wire.inSize = kQuietBatch;
    if (wire.outHead == wire.out.size()) {
        std::vector<uint8_t>().swap(wire.out);
        wire.outHead = 0;
    }
    // OpenSSL's own record buffers go whenever they are empty.
    SSL_set_mode(ssl_, SSL_MODE_RELEASE_BUFFERS);
}

// ---- ending

void PayloadConnection::shutdownThenClose() {
    if (closed_ || shuttingDown_) return;
    shuttingDown_ = true;
    // A peer that never answers close_notify must not hold the connection.
    auto self = shared_from_this();
    auto timer = std::make_shared<asio::steady_timer>(loop_, std::chrono::seconds(2));
    timer->async_wait([self](const asio::error_code& ec) {
        if (!ec) self->closeOnLoop();
    });
    ERR_clear_error();
    SSL_shutdown(ssl_);
    flush([self, timer](const asio::error_code& ec) {
        // Our end follows at once, so a peer that waits for it before it
        // closes need not wait for an answer of its own first.
        asio::error_code ignored;
        if (!ec && !self->closed_) self->socket_.shutdown(Socket::shutdown_send, ignored);
        // A read already running sees the peer's end itself.
        if (ec || self->readDone_) {
            if (ec) self->closeOnLoop();
            return;
        }
        self->waitForPeerEnd(timer);
    });
}

void PayloadConnection::waitForPeerEnd(std::shared_ptr<asio::steady_timer> timer) {
    auto scratch = std::make_shared<std::vector<uint8_t>>(16 * 1024);
    readSome(*scratch,
             [self = shared_from_this(), timer, scratch](const asio::error_code& ec, size_t) {
                 if (!ec) return self->waitForPeerEnd(timer);
                 timer->cancel();
                 self->closeOnLoop();
             });
}

struct PayloadConnection::PeerClose {
    Handler done;
    std::shared_ptr<asio::steady_timer> bound;
};

void PayloadConnection::awaitPeerClose(std::chrono::milliseconds bound, Handler done) {
    if (closed_) return later(std::move(done), asio::error::operation_aborted);
    shuttingDown_ = true;
    asio::error_code ignored;
    socket_.shutdown(Socket::shutdown_send, ignored);
    auto wait = std::make_shared<PeerClose>();
    wait->done = std::move(done);
    wait->bound = std::make_shared<asio::steady_timer>(loop_, bound);
    wait->bound->async_wait([wait](const asio::error_code& ec) {
        if (ec || !wait->done) return;
        std::exchange(wait->done, nullptr)(asio::error::timed_out);
    });
    watchPeerClose(wait);
}

// Reads the socket itself: after close_notify nothing of TLS is left, and
// only the end of the stream (an orderly end) or an error (a reset) counts.
void PayloadConnection::watchPeerClose(std::shared_ptr<PeerClose> wait) {
    auto finish = [&](asio::error_code ec) {
        wait->bound->cancel();
        later(std::exchange(wait->done, nullptr), ec);
    };
    auto& wire = *wire_;
    // Whatever came after close_notify means nothing.
    wire.inHead = wire.inTail;
    if (wire.inEnded) return finish({});
    uint8_t scratch[4096];
    for (;;) {
        if (!wait->done) return;
        if (closed_) return finish(asio::error::operation_aborted);
        ssize_t n = ::recv(socket_.native_handle(), scratch, sizeof scratch, 0);
        if (n > 0) continue;
        if (n == 0) return finish({});
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return finish(systemError(errno));
        await(Socket::wait_read, [wait](PayloadConnection& self, const asio::error_code& ec) {
            if (!wait->done) return;
            if (ec) {
                wait->bound->cancel();
                return self.later(std::exchange(wait->done, nullptr), ec);
            }
            self.watchPeerClose(wait);
        });
        return;
    }
}

void PayloadConnection::closeOnLoop(bool reset) {
    if (closed_.exchange(true)) return;
    asio::error_code ignored;
    // A zero linger makes close send a reset; a shutdown first would send
    // the orderly end ahead of it.
    if (reset)
        socket_.set_option(asio::socket_base::linger(true, 0), ignored);
    else
        socket_.shutdown(Socket::shutdown_both, ignored);
    socket_.close(ignored);
    size_t dropped = 0;
    for (const auto& chunk : outbox_) dropped += chunk.size();
    if (!writing_) {
        outbox_.clear();
        queued_ -= dropped;
    }
}

}  // namespace pontil

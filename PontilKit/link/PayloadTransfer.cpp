#include "PontilKit/link/PayloadTransfer.h"

#include <openssl/ssl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <random>

#include "PontilKit/base/EventLoopGroup.h"
#include "PontilKit/link/DeviceTlsContext.h"
#include "PontilKit/link/FileLane.h"
#include "PontilKit/link/PayloadConnection.h"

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

// A chunk's bytes, never cleared: every use fills what it then reads, and
// zeroing a new 256 KiB block cost a small file more than its own bytes did.
struct Block {
    std::unique_ptr<uint8_t[]> bytes =
        std::make_unique_for_overwrite<uint8_t[]>(PayloadTransfer::kChunkSize);
    uint8_t* data() { return bytes.get(); }
    static constexpr size_t size() { return PayloadTransfer::kChunkSize; }
};
using Buffer = std::shared_ptr<Block>;

Buffer takeBuffer(std::vector<Buffer>& spare) {
    if (spare.empty()) return std::make_shared<Block>();
    Buffer buffer = std::move(spare.back());
    spare.pop_back();
    return buffer;
}

// Sends a file: from its position, as many bytes as the offer announced and
// no more. A file that grew after it was offered would otherwise leave bytes
// unread at a receiver that stops at the size, whose end then turns into a
// reset. What the page cache holds is read on the loop thread just before
// it is sent, into the buffer the last chunk left, without ever waiting for
// the disk: the bytes are still in this core's cache when they are
// encrypted, and no thread is woken for them. Whatever that read cannot give
// at once goes to the file's lane, which reads the next chunks while the
// connection sends one, so the payload threads never wait for the disk; at
// most kAhead chunks are read and not yet sent. The lane reads kPerTask
// chunks per turn, so the hand-offs to and from it (a thread wake-up each)
// come once per few chunks. At the last byte the upload lets go of the file
// and its buffers, and only the connection waits for the receiver's end
// (see watch) before it reports.
class Upload : public std::enable_shared_from_this<Upload> {
  public:
    static constexpr size_t kAhead = 6;
    static constexpr size_t kPerTask = 3;
    // How soon, and then at most how often, the upload looks how much of
    // what it sent the receiver's side has acknowledged.
    static constexpr std::chrono::milliseconds kFirstLook{5};
    static constexpr std::chrono::milliseconds kLongestLook{500};

    Upload(std::shared_ptr<PayloadConnection> connection, int fd, int64_t size,
           PayloadTransfer::Progress onProgress, std::shared_ptr<Once> done,
           const PayloadTimeouts& timeouts)
        : connection_(std::move(connection)),
          source_(std::make_shared<Source>(Source{fd, size})),
          size_(size),
          onProgress_(std::move(onProgress)),
          done_(std::move(done)),
          lane_(std::make_shared<FileLane>(FileLane::payloadPool())),
          receiverEnd_(timeouts.receiverEnd),
          idle_(timeouts.idle),
          endTimer_(connection_->loop()) {}
    ~Upload() { closeSource(); }

    // The receiver's end is read from the start: one that ends while bytes
    // are still on their way has not taken the file.
    void start() {
        lastProgress_ = std::chrono::steady_clock::now();
        readReceiverEnd();
        watch(kFirstLook);
        sendNext();
    }

  private:
    struct Chunk {
        Buffer buffer;
        ssize_t size;  // 0 at the end, negative on failure
        int error;
    };
    // The file and what is still to be read of it. The loop thread reads
    // until the lane takes over; from then on only the lane's tasks, which
    // never overlap, touch it.
    struct Source {
        int fd;
        int64_t left;
    };

    // The most the next read may take.
    static size_t wanted(const Source& source) {
        return static_cast<size_t>(
            std::min<int64_t>(source.left, static_cast<int64_t>(Block::size())));
    }

    // Reads the next chunk on the loop thread if that needs no wait, that
    // is only what is in memory already (RWF_NOWAIT). False when the lane
    // must read; it then reads the rest, as both move the file position.
    bool readWithoutWaiting() {
        if (source_->left <= 0) {
            endSeen_ = true;
            ready_.push_back(Chunk{nullptr, 0, 0});
            return true;
        }
        Buffer buffer = takeBuffer(spare_);
        iovec into{buffer->data(), wanted(*source_)};
        ssize_t n;
        do {
            n = ::preadv2(source_->fd, &into, 1, -1, RWF_NOWAIT);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            // Not in memory (EAGAIN), or a file that cannot be read so
            // (EOPNOTSUPP): the lane reads it, and reports any real failure.
            spare_.push_back(std::move(buffer));
            return false;
        }
        if (n == 0) endSeen_ = true;
        source_->left -= n;
        ready_.push_back(Chunk{std::move(buffer), n, 0});
        return true;
    }

    void readAhead() {
        while (!endSeen_ && !finished_ && reading_ + ready_.size() + kPerTask <= kAhead) {
            std::vector<Buffer> buffers;
            for (size_t i = 0; i < kPerTask; ++i) buffers.push_back(takeBuffer(spare_));
            reading_ += kPerTask;
            auto loop = &connection_->loop();
            // The lane hands its hold on the upload back to the loop, so the
            // upload and its connection are always let go on the loop thread.
            lane_->post([self = shared_from_this(), loop, source = source_,
                         buffers = std::move(buffers)]() mutable {
                std::vector<Chunk> chunks;
                for (auto& buffer : buffers) {
                    ssize_t n = 0;
                    if (source->left > 0) {
                        do {
                            n = ::read(source->fd, buffer->data(), wanted(*source));
                        } while (n < 0 && errno == EINTR);
                    }
                    if (n > 0) source->left -= n;
                    chunks.push_back(Chunk{std::move(buffer), n, n < 0 ? errno : 0});
                    if (n <= 0) break;
                }
                asio::post(*loop, [self = std::move(self), chunks = std::move(chunks)]() mutable {
                    self->arrived(std::move(chunks));
                });
            });
        }
    }

    void arrived(std::vector<Chunk> chunks) {
        // Past the last byte what the lane still read goes unused.
        if (finished_) return;
        reading_ -= kPerTask;
        for (auto& chunk : chunks) {
            // Reads past the end find it again: only the first end counts.
            if (endSeen_) {
                spare_.push_back(std::move(chunk.buffer));
                continue;
            }
            if (chunk.size <= 0) endSeen_ = true;
            ready_.push_back(std::move(chunk));
        }
        sendNext();
    }

    void sendNext() {
        if (sending_ || finished_) return;
        // Once the lane reads, it reads on until the end: going back and
        // forth would leave the connection waiting at every switch.
        if (ready_.empty() && !endSeen_ && !laneReadsTheRest_ && !readWithoutWaiting()) {
            laneReadsTheRest_ = true;
            readAhead();
        }
        if (ready_.empty()) return;
        const Chunk& chunk = ready_.front();
        if (chunk.size < 0) return fail(ProtocolError::ofFile(chunk.error));
        if (chunk.size == 0) return lastByteOut();
        sending_ = true;
        auto self = shared_from_this();
        auto n = static_cast<size_t>(chunk.size);
        connection_->writeAll(std::span<const uint8_t>(chunk.buffer->data(), n),
                              [self, n](const asio::error_code& ec) {
                                  self->sending_ = false;
                                  if (ec) return self->fail(failureOf(ec));
                                  self->sent_ += static_cast<int64_t>(n);
                                  if (self->onProgress_) self->onProgress_(static_cast<int64_t>(n));
                                  self->spare_.push_back(std::move(self->ready_.front().buffer));
                                  self->ready_.pop_front();
                                  if (self->laneReadsTheRest_) self->readAhead();
                                  self->sendNext();
                              });
    }

    void fail(ProtocolError error) {
        finished_ = true;
        settle(Unexpected(std::move(error)));
    }

    // The descriptor closes on the lane, after any read still running there.
    void closeSource() {
        lane_->post([source = source_] { closeFd(source->fd); });
    }

    // Nothing more to send. A file shorter than announced cannot be what
    // the receiver waits for; an empty payload cannot fail to be kept, so it
    // ends at once.
    void lastByteOut() {
        finished_ = true;
        closeSource();
        ready_.clear();
        spare_ = {};
        connection_->releaseBuffers();
        // This side's own file changed under it, not the receiver's doing.
        if (sent_ < size_)
            return fail(ProtocolError::ofFile(EIO, "the file ended after " + std::to_string(sent_) +
                                                       " of " + std::to_string(size_) + " bytes"));
        if (size_ == 0 || receiverEnd_.count() <= 0) return settle({});
        // Looks again soon: the receiver may have taken it all already.
        watch(kFirstLook);
    }

    // Bytes written here that the receiver's side has not acknowledged.
    int64_t unacknowledged() { return static_cast<int64_t>(connection_->unacknowledged()); }

    // Watches the receiver take the bytes. One that takes nothing for the
    // idle bound while some wait for it (its window shut, its app frozen
    // with its kernel still answering) has stopped. Once every byte is out
    // and acknowledged, the receiver may still fail to keep them (a full
    // disk, a failed sync): it then drops the connection with a reset, and
    // ends it in order once the file is safe. One that neither ends nor
    // resets within the wait counts as having the file. The kernel does not
    // say when bytes are acknowledged, so the upload looks, less often the
    // longer nothing changes.
    void watch(std::chrono::milliseconds next) {
        // After the receiver's close_notify only its connection's end decides.
        if (settled_ || peerClosing_) return;
        const auto now = std::chrono::steady_clock::now();
        const int64_t pending = unacknowledged();
        if (pending < lastPending_ || sent_ > lastSent_) lastProgress_ = now;
        lastPending_ = pending;
        lastSent_ = sent_;
        const bool allTaken = finished_ && pending == 0;
        // With nothing on its way, only this side's own disk can be slow.
        if (!sending_ && pending == 0) lastProgress_ = now;
        const auto quiet =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - lastProgress_);
        if (!allTaken && quiet >= idle_) {
            // Dropped, not closed in order: the kernel would go on
            // delivering what it holds of the file to a receiver that then
            // learns nothing from it.
            stalled_ = true;
            return fail(ProtocolError("the receiver stopped taking the file"));
        }
        auto wait = allTaken ? receiverEnd_ : std::min(next, idle_ - quiet);
        endTimer_.expires_after(wait);
        // Weak: the pending read holds the upload until the end is known.
        endTimer_.async_wait([weak = weak_from_this(), allTaken, next](const asio::error_code& ec) {
            auto self = weak.lock();
            if (ec || !self) return;
            if (allTaken) return self->settle({});
            self->watch(std::min(next * 2, kLongestLook));
        });
    }

    void readReceiverEnd() {
        if (endScratch_.empty()) endScratch_.resize(4096);
        connection_->readSome(endScratch_,
                              [self = shared_from_this()](const asio::error_code& ec, size_t) {
                                  if (self->settled_) return self->connection_->close();
                                  // Whatever the receiver sends is ignored.
                                  if (!ec) return self->readReceiverEnd();
                                  bool closeNotify = ec == asio::error::eof;
                                  bool tcpEnd = ec == asio::ssl::error::stream_truncated;
                                  if (closeNotify || tcpEnd)
                                      return self->receiverEnded(closeNotify);
                                  self->fail(failureOf(ec));
                              });
    }

    // The receiver ended the connection: in order only when it has taken
    // every byte. Its close_notify alone says nothing yet: a receiver that
    // leaves bytes unread ends with a reset behind it, however late, so its
    // connection's own end decides. Our answer is our TCP end alone (see
    // PayloadConnection::awaitPeerClose): nothing of ours is left for it to
    // leave unread, so a reset can only be over bytes of the file.
    void receiverEnded(bool closeNotify) {
        const int64_t pending = unacknowledged();
        if (sent_ < size_ || pending > 0) {
            const int64_t taken = sent_ - std::min(sent_, pending);
            return fail(ProtocolError::ofReceiverEnd("the receiver ended after " +
                                                     std::to_string(taken) + " of " +
                                                     std::to_string(size_) + " bytes"));
        }
        if (!closeNotify) return settle({});
        endTimer_.cancel();
        peerClosing_ = true;
        connection_->awaitPeerClose(receiverEnd_,
                                    [self = shared_from_this()](const asio::error_code& ec) {
                                        if (self->settled_) return;
                                        // No end within the wait: it took every byte and
                                        // said so.
                                        if (!ec || ec == asio::error::timed_out)
                                            return self->settle({});
                                        self->fail(failureOf(ec));
                                    });
    }

    // A reset or a broken pipe is the receiver's own end: it dropped what
    // it was sent.
    static ProtocolError failureOf(const asio::error_code& ec) {
        if (ec == asio::error::connection_reset || ec == asio::error::broken_pipe)
            return ProtocolError::ofReceiverEnd(errorFrom(ec).description());
        return errorFrom(ec);
    }

    void settle(Result<void> outcome) {
        if (std::exchange(settled_, true)) return;
        endTimer_.cancel();
        // The receiver's close_notify is answered already. Other failures
        // end in order: what was sent of a file that ended short still
        // reaches the receiver, which can resume from there.
        if (stalled_)
            connection_->reset();
        else if (outcome && !peerClosing_)
            connection_->shutdownThenClose();
        else
            connection_->close();
        done_->call(std::move(outcome));
    }

    std::shared_ptr<PayloadConnection> connection_;
    std::shared_ptr<Source> source_;
    int64_t size_;
    PayloadTransfer::Progress onProgress_;
    std::shared_ptr<Once> done_;
    std::shared_ptr<FileLane> lane_;
    std::chrono::milliseconds receiverEnd_;
    std::chrono::milliseconds idle_;
    // Loop thread only.
    asio::steady_timer endTimer_;
    std::chrono::steady_clock::time_point lastProgress_;
    int64_t lastPending_ = 0;
    int64_t lastSent_ = 0;
    bool peerClosing_ = false;
    bool stalled_ = false;
    std::vector<uint8_t> endScratch_;
    bool settled_ = false;
    std::deque<Chunk> ready_;
    std::vector<Buffer> spare_;
    size_t reading_ = 0;  // chunks the lane holds
    int64_t sent_ = 0;
    bool laneReadsTheRest_ = false;
    bool sending_ = false;
    bool endSeen_ = false;
    bool finished_ = false;
};

// 0 once every byte is written, else the system's error number.
int writeAll(int fd, std::span<const uint8_t> data) {
    size_t written = 0;
    while (written < data.size()) {
        ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // A file that takes nothing would be asked again for ever.
        if (n == 0) return EIO;
        written += static_cast<size_t>(n);
    }
    return 0;
}

// Flushes a fetched file to storage; 0 when that worked, or when the
// descriptor is no file that can be synced (a pipe): its bytes went through.
int syncFetched(int fd) {
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    if (result == 0 || errno == EINVAL || errno == EROFS) return 0;
    return errno;
}

}  // namespace

// What the process gave each peer of its payload ports: the ports of offers
// that ended before the peer came, each with the time until which no other
// offer to that peer takes it, and the last port offered to it, after which
// the next offer to it looks first. One for the process: a device that comes
// back does so on a new connection, with a transfer of its own, and may
// still fetch what the last one offered.
struct PayloadTransfer::PeerPorts {
    using Clock = std::chrono::steady_clock;
    using Key = std::pair<std::vector<uint8_t>, uint16_t>;  // peer certificate, port

    static PeerPorts& ofProcess() {
        // Never destroyed: an offer may run out on a payload loop at exit.
        static auto* ports = new PeerPorts;
        return *ports;
    }
    void hold(const std::vector<uint8_t>& peer, uint16_t port, Clock::duration time) {
        std::lock_guard guard(lock);
        const auto now = Clock::now();
        std::erase_if(until, [&](const auto& entry) { return entry.second <= now; });
        until[Key{peer, port}] = now + time;
    }
    // How long the port stays held for the peer; nothing when it is not.
    std::optional<Clock::duration> heldFor(const std::vector<uint8_t>& peer, uint16_t port) {
        std::lock_guard guard(lock);
        auto found = until.find(Key{peer, port});
        const auto now = Clock::now();
        if (found == until.end() || found->second <= now) return std::nullopt;
        return found->second - now;
    }
    // The port of `ports` the search for the peer's next offer starts at.
    uint32_t firstToTry(const std::vector<uint8_t>& peer, PortRange ports) {
        std::lock_guard guard(lock);
        const uint32_t lower = ports.lower, upper = ports.upper;
        if (auto found = last.find(peer); found != last.end()) {
            if (found->second >= lower && found->second < upper) return found->second + 1u;
            if (found->second == upper) return lower;
        }
        return std::uniform_int_distribution<uint32_t>(lower, upper)(random);
    }
    void offered(const std::vector<uint8_t>& peer, uint16_t port) {
        std::lock_guard guard(lock);
        last[peer] = port;
    }

  private:
    std::mutex lock;
    std::map<Key, Clock::time_point> until;
    std::map<std::vector<uint8_t>, uint16_t> last;
    std::mt19937 random{std::random_device{}()};
};

// One offer. Once started it lives on its loop thread: it listens until a
// connection presents the paired certificate and then serves that one alone.
// A connection that fails the handshake, presents another certificate or
// stays silent past the handshake bound is closed, and the offer listens on;
// the offer's own time-out closes whatever has not passed by then.
struct PayloadTransfer::Offer : std::enable_shared_from_this<Offer> {
    // Connections in their handshake at once; more are closed on arrival.
    static constexpr size_t kMaxCandidates = 8;
    static constexpr std::chrono::milliseconds kAcceptPause{100};

    std::vector<uint8_t> expected;
    std::shared_ptr<Once> done;
    asio::io_context* loop = nullptr;
    std::shared_ptr<asio::ip::tcp::acceptor> acceptor;
    std::shared_ptr<asio::steady_timer> timer;
    std::shared_ptr<asio::ssl::context> tls;
    Timeouts timeouts;
    uint16_t port = 0;
    // Loop thread only.
    bool served = false;                   // a connection passed the check
    bool expired = false;                  // the offer's time is up
    std::optional<ProtocolError> refusal;  // why the last connection was turned away
    std::vector<std::weak_ptr<PayloadConnection>> candidates;  // accepted, not yet checked
    // File offers.
    int fd = -1;
    int64_t size = 0;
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
    void withdraw();

    // Guards the acceptor, which a withdrawal closes from its own thread so
    // that the port is free when it returns, and settles which comes first:
    // the withdrawal or the connection that passed the check.
    std::mutex acceptorLock;
    bool withdrawn = false;  // under acceptorLock
    bool taken = false;      // under acceptorLock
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
    std::lock_guard guard(acceptorLock);
    if (!acceptor->is_open()) return;  // closed: served, timed out or withdrawn
    acceptor->async_accept(
        connection->socket(), [self = shared_from_this(), connection](const asio::error_code& ec) {
            if (ec) {
                {
                    std::lock_guard guard(self->acceptorLock);
                    if (!self->acceptor->is_open()) return;
                }
                // A failed accept (no descriptor free for a moment, say) leaves
                // the connection waiting in the backlog: try again shortly.
                auto pause = std::make_shared<asio::steady_timer>(*self->loop, kAcceptPause);
                pause->async_wait([self, pause](const asio::error_code&) { self->acceptNext(); });
                return;
            }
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
    connection->handshake(true, [self = shared_from_this(), connection, bound,
                                 tookTooLong](const asio::error_code& ec) {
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
    {
        std::lock_guard guard(acceptorLock);
        // Withdrawn meanwhile: its end is on its way here.
        if (withdrawn) {
            connection->close();
            return;
        }
        taken = true;
    }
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
    std::make_shared<Upload>(connection, file, size, onProgress, done, timeouts)->start();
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
        connection->readSome(*sink, [self, connection, sink, next = weak.lock()](
                                        const asio::error_code& ec, size_t) {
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
    {
        std::lock_guard guard(acceptorLock);
        asio::error_code ignored;
        acceptor->close(ignored);
    }
    for (auto& candidate : std::exchange(candidates, {}))
        if (auto connection = candidate.lock()) connection->close();
}

void PayloadTransfer::Offer::expire() {
    expired = true;
    // Before the port is let go: an offer made once it is free must not
    // take it.
    if (!served && port != 0) PeerPorts::ofProcess().hold(expected, port, timeouts.held);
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

void PayloadTransfer::Offer::withdraw() {
    if (served || expired) return;
    expired = true;
    if (timer) timer->cancel();
    stopListening();
    closeFd(fd);
    done->call(Unexpected(ProtocolError("the offer was withdrawn")));
}

void PayloadTransfer::withdraw(const PayloadOffer& made, WithdrawnPort port) {
    auto offer = std::static_pointer_cast<Offer>(made.offer_.lock());
    if (!offer) return;  // gone: it ended
    {
        std::lock_guard guard(offer->acceptorLock);
        if (offer->taken || offer->withdrawn) return;
        offer->withdrawn = true;
        // Before the port is let go, as at a run-out.
        if (port == WithdrawnPort::held && offer->port != 0)
            PeerPorts::ofProcess().hold(offer->expected, offer->port, offer->timeouts.held);
        // Here, not on its loop: a busy loop would keep the port listening,
        // past the few offers a caller means to hold.
        asio::error_code ignored;
        offer->acceptor->close(ignored);
    }
    asio::post(*offer->loop, [offer] { offer->withdraw(); });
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
      timeouts_(timeouts) {
    // Nothing resumes a payload session, and a ticket the fetcher never
    // reads (it has nothing to read from an empty payload) turns its close
    // into a reset.
    SSL_CTX_set_num_tickets(serverContext_->native_handle(), 0);
}

PayloadTransfer::~PayloadTransfer() = default;

uint16_t PayloadTransfer::listen(Offer& offer) {
    offer.loop = &group().next();
    auto& given = PeerPorts::ofProcess();
    asio::error_code last = asio::error::address_in_use;
    // When a port may be free again at the latest: a hold's end, or (for a
    // port another offer listens on) that offer's time.
    std::optional<std::chrono::steady_clock::duration> freeIn;
    auto mayBeFreeIn = [&](std::chrono::steady_clock::duration wait) {
        if (!freeIn || wait < *freeIn) freeIn = wait;
    };
    const uint32_t count = uint32_t(ports_.upper) - ports_.lower + 1;
    const uint32_t first = given.firstToTry(offer.expected, ports_);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t port = ports_.lower + (first - ports_.lower + i) % count;
        // Port 0 is the kernel's choice of a free port, never one held back.
        auto heldBack = [&] {
            auto held = port != 0 ? given.heldFor(offer.expected, static_cast<uint16_t>(port))
                                  : std::nullopt;
            if (held) mayBeFreeIn(*held);
            return held.has_value();
        };
        if (heldBack()) {
            last = asio::error::address_in_use;
            continue;
        }
        auto acceptor = std::make_shared<asio::ip::tcp::acceptor>(*offer.loop);
        asio::error_code ec;
        asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::any(), static_cast<uint16_t>(port));
        acceptor->open(endpoint.protocol(), ec);
        if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) acceptor->bind(endpoint, ec);
        if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
        // An offer on this port may have run out between the check above
        // and the bind: it holds its port before letting go of it, so a
        // bind that got the port sees that hold now.
        if (!ec && heldBack()) {
            acceptor->close(ec);
            ec = asio::error::address_in_use;
        }
        if (!ec) {
            offer.acceptor = acceptor;
            offer.port = static_cast<uint16_t>(port);
            given.offered(offer.expected, offer.port);
            return offer.port;
        }
        if (ec == asio::error::address_in_use) mayBeFreeIn(timeouts_.offer);
        last = ec;
    }
    if (last == asio::error::address_in_use) {
        std::optional<std::chrono::milliseconds> wait;
        if (freeIn) wait = std::chrono::ceil<std::chrono::milliseconds>(*freeIn);
        throw ProtocolError::ofPortsTaken(errorFrom(last).description(), wait);
    }
    throw errorFrom(last);
}

uint16_t PayloadTransfer::offer(std::vector<uint8_t> peerCertificateDER, int fd, int64_t size,
                                Progress onProgress, Completion completion, PayloadOffer* made) {
    auto offer = std::make_shared<Offer>();
    offer->expected = std::move(peerCertificateDER);
    offer->fd = fd;
    offer->size = size;
    offer->onProgress = std::move(onProgress);
    uint16_t port = listen(*offer);
    offer->done = std::make_shared<Once>(std::move(completion));
    if (made) *made = PayloadOffer(offer, port);
    startOffer(offer);
    return port;
}

uint16_t PayloadTransfer::offer(std::vector<uint8_t> peerCertificateDER,
                                std::shared_ptr<PayloadStream> stream, PayloadOffer* made) {
    auto offer = std::make_shared<Offer>();
    offer->expected = std::move(peerCertificateDER);
    offer->stream = stream;
    uint16_t port = listen(*offer);
    offer->done = std::make_shared<Once>(
        [stream](Result<void> outcome) { stream->finished(std::move(outcome)); });
    if (made) *made = PayloadOffer(offer, port);
    startOffer(offer);
    return port;
}

void PayloadTransfer::startOffer(const std::shared_ptr<Offer>& offer) {
    offer->tls = serverContext_;
    offer->timeouts = timeouts_;
    asio::post(*offer->loop, [offer] { offer->start(); });
}

// Where a fetch puts what arrives: a file, written on its lane in chunks of
// kChunkSize with at most a few chunks waiting for the disk, or a data sink
// called on the payload thread.
struct FetchTarget {
    int fd = -1;
    PayloadTransfer::Progress onProgress;
    PayloadTransfer::DataSink onData;
    PayloadKept kept;
};

namespace {

// One fetch: connect, check the peer, then hand every chunk on. Full chunks
// go to the lane kPerTask at a time (a thread wake-up each way per turn);
// at most kInFlight are taken and not yet written.
class Download : public std::enable_shared_from_this<Download> {
  public:
    static constexpr size_t kInFlight = 6;
    static constexpr size_t kPerTask = 3;

    Download(std::shared_ptr<PayloadConnection> connection, int64_t size,
             std::vector<uint8_t> expected, FetchTarget target,
             PayloadTransfer::Completion completion, PayloadTransfer::Timeouts timeouts)
        : connection_(std::move(connection)),
          size_(size),
          expected_(std::move(expected)),
          target_(std::move(target)),
          completion_(std::move(completion)),
          timeouts_(timeouts),
          timer_(connection_->loop()),
          resolver_(connection_->loop()) {
        if (target_.fd >= 0) lane_ = std::make_shared<FileLane>(FileLane::payloadPool());
    }

    void start(const std::string& host, uint16_t port) {
        auto self = shared_from_this();
        timer_.expires_after(timeouts_.connect);
        timer_.async_wait([self](const asio::error_code& ec) {
            if (ec || self->connected_) return;
            self->timedOut_ = true;
            self->resolver_.cancel();
            asio::error_code ignored;
            self->connection_->socket().close(ignored);
        });
        resolver_.async_resolve(
            host, std::to_string(port), [self](const asio::error_code& ec, auto results) {
                if (ec) return self->connectFailed(ec);
                asio::async_connect(self->connection_->socket(), results,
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
        connection_->handshake(false, [self](const asio::error_code& ec) {
            if (self->finished_) return;
            if (ec) return self->finish(Unexpected(errorFrom(ec)));
            auto der = self->connection_->peerCertificateDER();
            if (!der || *der != self->expected_)
                return self->finish(Unexpected(ProtocolError(kNotPaired)));
            // A live stream may be silent for as long as its source is (a
            // still screen sends nothing): only file fetches have an idle limit.
            // It counts from here, as a slow handshake is no stalled payload.
            if (self->size_ < 0)
                self->timer_.cancel();
            else
                self->lastActivity_ = std::chrono::steady_clock::now();
            self->readNext();
        });
    }

    void readNext() {
        if (finished_) return;
        if (size_ >= 0 && received_ >= size_) return finish({});
        if (!chunk_) {
            if (inFlight_ >= kInFlight) {
                // The disk is behind: read on once it has taken a chunk.
                paused_ = true;
                return;
            }
            chunk_ = takeBuffer(spare_);
        }
        size_t room = chunk_->size() - filled_;
        if (size_ >= 0) room = static_cast<size_t>(std::min<int64_t>(room, size_ - received_));
        connection_->readSome(
            std::span<uint8_t>(chunk_->data() + filled_, room),
            [self = shared_from_this()](const asio::error_code& ec, size_t n) {
                if (self->finished_) return;
                if (ec) return self->ended(ec);
                self->lastActivity_ = std::chrono::steady_clock::now();
                self->filled_ += n;
                self->received_ += static_cast<int64_t>(n);
                if (auto error = self->handOn(false))
                    return self->finish(Unexpected(std::move(*error)));
                self->readNext();
            },
            static_cast<bool>(target_.onData));
    }

    // Passes on what the current chunk holds: a sink takes every arrival,
    // a file full chunks (and at the end what is left).
    std::optional<ProtocolError> handOn(bool atEnd) {
        if (!chunk_ || filled_ == 0) return std::nullopt;
        if (target_.onData) {
            auto error = target_.onData(std::span<const uint8_t>(chunk_->data(), filled_));
            filled_ = 0;
            return error;
        }
        bool complete = filled_ == chunk_->size() || received_ == size_;
        if (!complete && !atEnd) return std::nullopt;
        writeChunk(std::exchange(chunk_, nullptr), std::exchange(filled_, 0));
        return std::nullopt;
    }

    struct Filled {
        Buffer buffer;
        size_t size;
    };

    // The last chunk goes at once; others wait for a full turn.
    void writeChunk(Buffer buffer, size_t n) {
        ++inFlight_;
        unwritten_.push_back(Filled{std::move(buffer), n});
        if (unwritten_.size() >= kPerTask || received_ == size_) writeUnwritten();
    }

    void writeUnwritten() {
        if (unwritten_.empty()) return;
        // As with uploads, the fetch is always let go on the loop thread.
        lane_->post([self = shared_from_this(), loop = &connection_->loop(), fd = target_.fd,
                     disk = disk_, chunks = std::exchange(unwritten_, {})]() mutable {
            int error = 0;
            size_t written = 0;
            while (written < chunks.size() && !disk->stop && error == 0) {
                const Filled& chunk = chunks[written];
                error = writeAll(fd, std::span<const uint8_t>(chunk.buffer->data(), chunk.size));
                if (error == 0) ++written;
            }
            // Kept on the lane too: the fetch may have ended before this
            // write ran, and its outcome is settled only after the last one.
            if (error != 0) {
                disk->stop = true;
                if (disk->error == 0) disk->error = error;
            }
            asio::post(*loop,
                       [self = std::move(self), chunks = std::move(chunks), written,
                        error]() mutable { self->written(std::move(chunks), written, error); });
        });
    }

    // The first `count` chunks reached the file.
    void written(std::vector<Filled> chunks, size_t count, int error) {
        inFlight_ -= chunks.size();
        for (auto& chunk : chunks) spare_.push_back(std::move(chunk.buffer));
        lastActivity_ = std::chrono::steady_clock::now();
        if (diskFailed_) return;
        if (target_.onProgress)
            for (size_t i = 0; i < count; ++i)
                target_.onProgress(static_cast<int64_t>(chunks[i].size));
        if (error != 0) {
            diskFailed_ = true;
            return finish(Unexpected(ProtocolError::ofFile(error)));
        }
        if (std::exchange(paused_, false)) readNext();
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

    // A file's outcome is settled on its lane once every chunk taken is
    // written and synced, so the caller may close the descriptor at once,
    // and a disk that failed after the last byte arrived still fails the
    // fetch. The connection stays open until then: the sender is let go
    // with an orderly end only when the file is whole, else with a reset.
    void finish(Result<void> outcome) {
        if (finished_) return;
        finished_ = true;
        timer_.cancel();
        if (!lane_) {
            connection_->close();
            return completion_(std::move(outcome));
        }
        handOn(true);
        writeUnwritten();
        lane_->post([fd = target_.fd, loop = &connection_->loop(), connection = connection_,
                     disk = disk_, kept = std::move(target_.kept),
                     completion = std::move(completion_), outcome = std::move(outcome)]() mutable {
            // The first failure wins: the transfer's own, else the disk's.
            if (outcome && disk->error != 0)
                outcome = Unexpected(ProtocolError::ofFile(disk->error));
            if (outcome) {
                if (int error = syncFetched(fd); error != 0)
                    outcome = Unexpected(ProtocolError::ofFile(error));
            }
            if (outcome && kept)
                if (auto lost = kept()) outcome = Unexpected(std::move(*lost));
            asio::post(*loop, [connection = std::move(connection),
                               completion = std::move(completion), outcome = std::move(outcome)] {
                if (outcome)
                    connection->shutdownThenClose();
                else
                    connection->reset();
                completion(outcome);
            });
        });
    }

    std::shared_ptr<PayloadConnection> connection_;
    int64_t size_;
    std::vector<uint8_t> expected_;
    FetchTarget target_;
    PayloadTransfer::Completion completion_;
    PayloadTransfer::Timeouts timeouts_;
    asio::steady_timer timer_;
    asio::ip::tcp::resolver resolver_;
    std::shared_ptr<FileLane> lane_;
    // What the file's lane learnt; its tasks never overlap, so `error` is
    // touched by one at a time. Once a write failed, chunks still queued
    // are not written.
    struct DiskState {
        std::atomic<bool> stop{false};
        int error = 0;  // the system's number for the first failed write
    };
    std::shared_ptr<DiskState> disk_ = std::make_shared<DiskState>();
    // Loop thread only.
    Buffer chunk_;
    size_t filled_ = 0;
    std::vector<Filled> unwritten_;  // full, not yet handed to the lane
    std::vector<Buffer> spare_;
    size_t inFlight_ = 0;
    bool paused_ = false;
    bool diskFailed_ = false;
    int64_t received_ = 0;
    std::chrono::steady_clock::time_point lastActivity_;
    bool connected_ = false;
    bool timedOut_ = false;
    bool finished_ = false;
};

}  // namespace

void PayloadTransfer::download(std::string host, uint16_t port, int64_t size,
                               std::vector<uint8_t> expected, FetchTarget target,
                               Completion completion) {
    auto& loop = group().next();
    auto connection = std::make_shared<PayloadConnection>(loop, *clientContext_);
    auto fetch = std::make_shared<Download>(connection, size, std::move(expected),
                                            std::move(target), std::move(completion), timeouts_);
    asio::post(loop, [fetch, host = std::move(host), port] { fetch->start(host, port); });
}

void PayloadTransfer::receive(std::string host, uint16_t port, int64_t size,
                              std::vector<uint8_t> peerCertificateDER, int fd, Progress onProgress,
                              Completion completion, PayloadKept kept) {
    if (size < 0) {
        // A file payload must say how long it is; without a size the fetch
        // would write whatever the peer sends for as long as it likes.
        asio::post(group().next(), [completion = std::move(completion)] {
            completion(Unexpected(ProtocolError("payload has no valid size")));
        });
        return;
    }
    download(std::move(host), port, size, std::move(peerCertificateDER),
             FetchTarget{fd, std::move(onProgress), nullptr, std::move(kept)},
             std::move(completion));
}

void PayloadTransfer::stream(std::string host, uint16_t port,
                             std::vector<uint8_t> peerCertificateDER, DataSink onData,
                             Completion completion) {
    download(std::move(host), port, -1, std::move(peerCertificateDER),
             FetchTarget{-1, nullptr, std::move(onData), nullptr}, std::move(completion));
}

}  // namespace pontil

#include "PontilKit/tv/MediaServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/tv/ByteRange.h"
#include "PontilKit/tv/CastKind.h"
#include "PontilKit/tv/HttpRequestHead.h"

namespace pontil {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBacklog = 128;
constexpr size_t kHeadLimit = 16384;
// sendfile() moves the body inside the kernel, so a larger step costs no
// memory of ours; 2 MiB, as nginx's default sendfile chunk, keeps one slow
// client from holding its thread in one call for long.
constexpr size_t kBodyStep = 2 << 20;
constexpr size_t kTokenLength = 36;
constexpr const char* kContentFeatures =
    "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000";

std::optional<in_addr> dottedIpv4(const std::string& text) {
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
    return address;
}

using Headers = std::vector<std::pair<std::string, std::string>>;

std::string answerHead(std::string_view status, const Headers& headers) {
    std::string head = "HTTP/1.1 " + std::string(status) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : headers) {
        head += name + ": " + value + "\r\n";
        hasLength = hasLength || name == "Content-Length";
    }
    if (!hasLength) head += "Content-Length: 0\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

// Invalid UTF-8 sequences become U+FFFD, so the parser sees well-formed text.
std::string decodeUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        auto c = uint8_t(bytes[i]);
        size_t length = c < 0x80           ? 1
                        : (c >> 5) == 0x6  ? 2
                        : (c >> 4) == 0xE  ? 3
                        : (c >> 3) == 0x1E ? 4
                                           : 0;
        bool valid = length > 0 && i + length <= bytes.size();
        for (size_t k = 1; valid && k < length; ++k) valid = (uint8_t(bytes[i + k]) >> 6) == 0x2;
        if (valid && length > 1) {
            uint32_t cp = c & (0x7F >> length);
            for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (uint8_t(bytes[i + k]) & 0x3F);
            static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = cp >= kMinimum[length] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        }
        if (valid) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// The first non-empty segment of the target; the query stays attached.
std::string_view tokenOf(std::string_view path) {
    size_t start = path.find_first_not_of('/');
    if (start == std::string_view::npos) return {};
    size_t end = path.find('/', start);
    return path.substr(start, end == std::string_view::npos ? end : end - start);
}

}  // namespace

struct MediaServer::State {
    struct Shared {
        std::string token;
        in_addr host;
        std::shared_ptr<const MediaSource> source;
    };

    // One connection, from its request head to the last byte of its answer.
    // Owned and touched only by the loop that accepted it.
    struct Connection {
        int fd = -1;
        in_addr peer{};
        Clock::time_point deadline;
        bool reading = true;
        std::string head;    // request bytes so far, while reading
        std::string answer;  // answer head still to send
        size_t answerSent = 0;
        int file = -1;  // body still to send, by sendfile
        off_t offset = 0;
        int64_t remaining = 0;
        bool waitsWritable = false;
        bool holdsPlace = false;  // counted among its host's connections
    };

    // One event loop: a thread over its own epoll set. Every loop watches
    // the listening socket; the kernel wakes one of them per connection.
    struct Loop {
        int epoll = -1;
        int wake = -1;  // an eventfd close() writes to
        std::thread thread;
        std::unordered_map<int, Connection> connections;
        std::optional<Clock::time_point> acceptPausedUntil;
    };

    Options options;
    int listenFd = -1;
    std::vector<std::unique_ptr<Loop>> loops;
    std::atomic<bool> closing{false};
    std::mutex acceptLock;
    // Connections counted against the cap, per host (IPv4 address as in
    // memory), across all loops.
    std::mutex placesLock;
    std::unordered_map<in_addr_t, size_t> places;

    std::mutex lock;
    // Guarded by `lock`.
    std::vector<Shared> items;
    bool closed = false;

    std::shared_ptr<const MediaSource> lookUp(std::string_view token, in_addr peer);
    bool sharesWith(in_addr peer);
    // A place among the host's connections; past the cap only when asked.
    bool takePlace(in_addr peer, bool pastTheCap);
    void givePlace(Connection& connection);
    void holdPlaceAgain(Connection& connection);
    void run(Loop& loop);
    void acceptSome(Loop& loop);
    // Each returns false once the connection is done with, to be ended.
    bool onReadable(Loop& loop, Connection& connection);
    bool answer(Connection& connection, const HttpRequestHead& request);
    bool flush(Loop& loop, Connection& connection);
    bool waitWritable(Loop& loop, Connection& connection);
    void end(Loop& loop, int fd);
};

std::shared_ptr<const MediaSource> MediaServer::State::lookUp(std::string_view token,
                                                              in_addr peer) {
    std::shared_ptr<const MediaSource> found;
    if (token.size() != kTokenLength) return found;
    std::lock_guard guard(lock);
    // Every entry is compared in full, so timing says nothing of a near miss.
    for (const auto& item : items) {
        bool same = CRYPTO_memcmp(item.token.data(), token.data(), kTokenLength) == 0;
        if (same && item.host.s_addr == peer.s_addr) found = item.source;
    }
    return found;
}

bool MediaServer::State::sharesWith(in_addr peer) {
    std::lock_guard guard(lock);
    // Closing clears the shares on the way out: a connection accepted then
    // is ended unanswered with the others, not told its item is gone.
    if (closed) return true;
    return std::any_of(items.begin(), items.end(),
                       [&](const Shared& item) { return item.host.s_addr == peer.s_addr; });
}

bool MediaServer::State::takePlace(in_addr peer, bool pastTheCap) {
    std::lock_guard guard(placesLock);
    size_t& taken = places[peer.s_addr];
    if (!pastTheCap && taken >= options.maxConnections) {
        if (taken == 0) places.erase(peer.s_addr);
        return false;
    }
    ++taken;
    return true;
}

void MediaServer::State::givePlace(Connection& connection) {
    if (!connection.holdsPlace) return;
    connection.holdsPlace = false;
    std::lock_guard guard(placesLock);
    auto found = places.find(connection.peer.s_addr);
    if (found != places.end() && --found->second == 0) places.erase(found);
}

// Only between the sends of one flush is a connection without its place,
// so the cap is passed by at most one connection per loop.
void MediaServer::State::holdPlaceAgain(Connection& connection) {
    if (connection.holdsPlace) return;
    takePlace(connection.peer, true);
    connection.holdsPlace = true;
}

namespace {

// A host nothing is shared with gets the 404 before its request is read,
// and its connection is never counted, so it can keep no TV out. What
// already came is read first: closing over unread bytes would reset the
// connection, and the answer with it.
void answerNothingShared(int fd) {
    static const std::string notFound = answerHead("404 Not Found", {});
    [[maybe_unused]] auto sent = ::send(fd, notFound.data(), notFound.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::array<char, 2048> unread;
    for (size_t read = 0; read < kHeadLimit;) {
        ssize_t got = ::recv(fd, unread.data(), unread.size(), MSG_DONTWAIT);
        if (got <= 0) break;
        read += size_t(got);
    }
    ::close(fd);
}

}  // namespace

void MediaServer::State::run(Loop& loop) {
    // sendfile() to a peer that left raises SIGPIPE in the sending thread;
    // blocked here, it reports EPIPE instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    std::array<epoll_event, 64> events;
    while (!closing.load()) {
        // Sleep until the nearest head deadline or the end of an accept pause.
        auto now = Clock::now();
        std::optional<Clock::time_point> next = loop.acceptPausedUntil;
        for (const auto& [fd, connection] : loop.connections)
            if (connection.reading && (!next || connection.deadline < *next))
                next = connection.deadline;
        int timeout = -1;
        if (next) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
            timeout = int(std::clamp<int64_t>(left, 0, 60'000));
        }
        int count = ::epoll_wait(loop.epoll, events.data(), int(events.size()), timeout);
        if (count < 0 && errno != EINTR) break;
        for (int i = 0; i < count; ++i) {
            int fd = events[size_t(i)].data.fd;
            if (fd == loop.wake) continue;  // the loop condition decides
            if (fd == listenFd) {
                acceptSome(loop);
                continue;
            }
            auto found = loop.connections.find(fd);
            if (found == loop.connections.end()) continue;
            Connection& connection = found->second;
            bool keep = connection.reading ? onReadable(loop, connection) : flush(loop, connection);
            if (!keep) end(loop, fd);
        }
        now = Clock::now();
        if (loop.acceptPausedUntil && now >= *loop.acceptPausedUntil) {
            loop.acceptPausedUntil.reset();
            epoll_event watch{};
            watch.events = EPOLLIN | EPOLLEXCLUSIVE;
            watch.data.fd = listenFd;
            // EPOLLEXCLUSIVE can't be modified, only added again.
            ::epoll_ctl(loop.epoll, EPOLL_CTL_ADD, listenFd, &watch);
        }
        std::vector<int> late;
        for (const auto& [fd, connection] : loop.connections)
            if (connection.reading && now >= connection.deadline) late.push_back(fd);
        for (int fd : late) end(loop, fd);
    }
    std::vector<int> left;
    for (const auto& [fd, connection] : loop.connections) left.push_back(fd);
    for (int fd : left) end(loop, fd);
}

void MediaServer::State::acceptSome(Loop& loop) {
    // A few at a time, so a burst spreads over the loops.
    for (int i = 0; i < 16; ++i) {
        // Taken and counted under one lock, so connections meet the cap in
        // the order they arrived whichever loop takes them.
        std::unique_lock taking(acceptLock);
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors for a moment: stop watching for 10 ms
            // rather than spin on a listener that stays ready.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                ::epoll_ctl(loop.epoll, EPOLL_CTL_DEL, listenFd, nullptr);
                loop.acceptPausedUntil = Clock::now() + std::chrono::milliseconds(10);
            }
            return;
        }
        if (closing.load()) {
            ::close(fd);
            continue;
        }
        if (!sharesWith(peer.sin_addr)) {
            taking.unlock();
            answerNothingShared(fd);
            continue;
        }
        if (!takePlace(peer.sin_addr, false)) {
            ::close(fd);  // past the host's cap: unanswered
            continue;
        }
        taking.unlock();
        // The last short segment of an answer must not wait for the TV's
        // delayed acknowledgement.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        epoll_event watch{};
        watch.events = EPOLLIN | EPOLLRDHUP;
        watch.data.fd = fd;
        Connection& connection = loop.connections[fd];
        connection.fd = fd;
        connection.peer = peer.sin_addr;
        connection.holdsPlace = true;
        if (::epoll_ctl(loop.epoll, EPOLL_CTL_ADD, fd, &watch) != 0) {
            givePlace(connection);
            loop.connections.erase(fd);
            ::close(fd);
            continue;
        }
        connection.deadline = Clock::now() + options.headDeadline;
    }
}

bool MediaServer::State::onReadable(Loop& loop, Connection& connection) {
    // The request head up to and including its empty line. Nothing follows
    // the head of a GET or HEAD on a one-request connection, so reading past
    // it in blocks loses nothing.
    std::array<char, 2048> block;
    for (;;) {
        if (connection.head.size() >= kHeadLimit) return false;
        size_t want = std::min(block.size(), kHeadLimit - connection.head.size());
        ssize_t got = ::recv(connection.fd, block.data(), want, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (got <= 0) return false;
        size_t searchFrom = connection.head.size() < 3 ? 0 : connection.head.size() - 3;
        connection.head.append(block.data(), size_t(got));
        auto end = connection.head.find("\r\n\r\n", searchFrom);
        if (end == std::string::npos) continue;
        connection.head.resize(end + 4);
        auto request = HttpRequestHead::parse(decodeUtf8(connection.head));
        if (!request) return false;
        connection.reading = false;
        connection.head = {};
        if (!answer(connection, *request)) return false;
        return flush(loop, connection);
    }
}

bool MediaServer::State::answer(Connection& connection, const HttpRequestHead& request) {
    if (options.onRequest) {
        std::optional<std::string_view> range;
        if (auto found = request.headers.find("range"); found != request.headers.end())
            range = found->second;
        options.onRequest(request.method, range);
    }
    if (request.method != "GET" && request.method != "HEAD") {
        connection.answer = answerHead("405 Method Not Allowed", {});
        return true;
    }
    auto item = lookUp(tokenOf(request.path), connection.peer);
    if (!item) {
        connection.answer = answerHead("404 Not Found", {});
        return true;
    }

    int64_t size = item->size();
    std::optional<std::string_view> header;
    if (auto found = request.headers.find("range"); found != request.headers.end())
        header = found->second;
    auto range = ByteRange::parse(header, size);
    if (range && !range->isSatisfiable()) {
        connection.answer = answerHead("416 Range Not Satisfiable",
                                       {{"Content-Range", "bytes */" + std::to_string(size)}});
        return true;
    }

    int64_t start = range ? range->start : 0;
    int64_t length = range ? range->length() : size;
    auto kind = CastKind::of(item->mime());
    Headers headers{
        {"Content-Type", item->mime()},
        {"Content-Length", std::to_string(length)},
        {"Accept-Ranges", "bytes"},
        {"transferMode.dlna.org", kind && *kind == CastKind::photo ? "Interactive" : "Streaming"},
        {"contentFeatures.dlna.org", kContentFeatures},
    };
    if (range)
        headers.emplace_back("Content-Range", "bytes " + std::to_string(range->start) + "-" +
                                                  std::to_string(range->end) + "/" +
                                                  std::to_string(size));
    connection.answer = answerHead(range ? "206 Partial Content" : "200 OK", headers);
    if (request.method == "HEAD" || length <= 0) return true;
    try {
        connection.file = item->open();
    } catch (const std::exception&) {
        return true;  // the head goes out alone; closing tells the TV the rest
    }
    connection.offset = off_t(start);
    connection.remaining = length;
    return true;
}

bool MediaServer::State::flush(Loop& loop, Connection& connection) {
    // The head leaves with the body's first bytes (MSG_MORE), then the body
    // moves inside the kernel. A full socket waits for the next writable
    // event; a few steps per event keep one fast reader from starving the
    // loop's other connections.
    //
    // A client may come back the moment the answer's last byte reaches it,
    // before this loop has closed the socket: the place is given up before
    // a send that may finish the answer, and taken again when it did not.
    while (connection.answerSent < connection.answer.size()) {
        if (connection.file < 0) givePlace(connection);
        int flags = MSG_NOSIGNAL | (connection.file >= 0 ? MSG_MORE : 0);
        ssize_t sent = ::send(connection.fd, connection.answer.data() + connection.answerSent,
                              connection.answer.size() - connection.answerSent, flags);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return waitWritable(loop, connection);
        if (sent <= 0) return false;
        connection.answerSent += size_t(sent);
    }
    for (int step = 0; step < 4 && connection.file >= 0 && connection.remaining > 0; ++step) {
        if (connection.remaining <= int64_t(kBodyStep)) givePlace(connection);
        ssize_t sent = ::sendfile(connection.fd, connection.file, &connection.offset,
                                  size_t(std::min<int64_t>(connection.remaining, kBodyStep)));
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return waitWritable(loop, connection);
        if (sent <= 0) return false;  // the peer left, or the file got shorter
        connection.remaining -= sent;
    }
    if (connection.file >= 0 && connection.remaining > 0) return waitWritable(loop, connection);
    return false;  // answered; one answer per connection
}

bool MediaServer::State::waitWritable(Loop& loop, Connection& connection) {
    holdPlaceAgain(connection);
    if (connection.waitsWritable) return true;
    epoll_event watch{};
    watch.events = EPOLLOUT;
    watch.data.fd = connection.fd;
    connection.waitsWritable = ::epoll_ctl(loop.epoll, EPOLL_CTL_MOD, connection.fd, &watch) == 0;
    return connection.waitsWritable;
}

void MediaServer::State::end(Loop& loop, int fd) {
    auto found = loop.connections.find(fd);
    if (found == loop.connections.end()) return;
    if (found->second.file >= 0) ::close(found->second.file);
    ::epoll_ctl(loop.epoll, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    givePlace(found->second);
    loop.connections.erase(found);
}

MediaServer::MediaServer(Options options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
    auto address = dottedIpv4(state_->options.listenAddress);
    if (!address) throw ProtocolError("the media server couldn't open a port");
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw ProtocolError("no socket for the media server");
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr = *address;
    socklen_t boundLength = sizeof bound;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
        ::listen(fd, kBacklog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0) {
        ::close(fd);
        throw ProtocolError("the media server couldn't open a port");
    }
    port_ = ntohs(bound.sin_port);
    state_->listenFd = fd;
    size_t count = std::max<size_t>(1, state_->options.threads);
    for (size_t i = 0; i < count; ++i) {
        auto loop = std::make_unique<State::Loop>();
        loop->epoll = ::epoll_create1(EPOLL_CLOEXEC);
        loop->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_event listen{};
        listen.events = EPOLLIN | EPOLLEXCLUSIVE;
        listen.data.fd = fd;
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.fd = loop->wake;
        bool ready = loop->epoll >= 0 && loop->wake >= 0 &&
                     ::epoll_ctl(loop->epoll, EPOLL_CTL_ADD, fd, &listen) == 0 &&
                     ::epoll_ctl(loop->epoll, EPOLL_CTL_ADD, loop->wake, &wake) == 0;
        state_->loops.push_back(std::move(loop));
        if (!ready) {
            close();
            throw ProtocolError("no socket for the media server");
        }
    }
    // Started only once every loop is set up, so a failure above has no
    // thread to stop.
    for (auto& loop : state_->loops)
        loop->thread = std::thread([state = state_.get(), loop = loop.get()] {
            pthread_setname_np(pthread_self(), "media-server");
            state->run(*loop);
        });
}

MediaServer::~MediaServer() {
    close();
}

std::string MediaServer::share(std::shared_ptr<const MediaSource> source,
                               const std::string& tvHost) {
    auto host = dottedIpv4(tvHost);
    auto local = host ? localAddressFacing(tvHost) : std::nullopt;
    if (!local) throw ProtocolError("no network leads to " + tvHost);
    std::string token = makeToken();
    std::string name = encodeName(source->name());
    {
        std::lock_guard guard(state_->lock);
        state_->items.push_back({token, *host, std::move(source)});
    }
    return "http://" + *local + ":" + std::to_string(port_) + "/" + token + "/" + name;
}

void MediaServer::clear() {
    std::lock_guard guard(state_->lock);
    state_->items.clear();
}

void MediaServer::close() {
    {
        std::lock_guard guard(state_->lock);
        state_->items.clear();
        if (state_->closed) return;
        state_->closed = true;
    }
    // Each loop ends its connections as it leaves.
    state_->closing = true;
    for (auto& loop : state_->loops) {
        if (loop->wake >= 0) {
            uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(loop->wake, &one, sizeof one);
        }
    }
    for (auto& loop : state_->loops) {
        if (loop->thread.joinable()) loop->thread.join();
        if (loop->epoll >= 0) ::close(loop->epoll);
        if (loop->wake >= 0) ::close(loop->wake);
    }
    ::close(state_->listenFd);
}

std::optional<std::string> MediaServer::localAddressFacing(const std::string& host) {
    auto address = dottedIpv4(host);
    if (!address) return std::nullopt;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1900);
    to.sin_addr = *address;
    sockaddr_in local{};
    socklen_t localLength = sizeof local;
    std::optional<std::string> result;
    // A datagram connect sends nothing; it only picks the route and source.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0) {
        char text[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) result = text;
    }
    ::close(fd);
    return result;
}

std::string MediaServer::makeToken() {
    std::array<unsigned char, 16> bytes;
    if (RAND_bytes(bytes.data(), int(bytes.size())) != 1)
        throw ProtocolError("no secure random bytes");
    bytes[6] = (bytes[6] & 0x0F) | 0x40;  // version 4
    bytes[8] = (bytes[8] & 0x3F) | 0x80;  // RFC 4122 variant
    std::string token;
    char digits[3];
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) token += '-';
        std::snprintf(digits, sizeof digits, "%02X", unsigned(bytes[i]));
        token += digits;
    }
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return token;
}

std::string MediaServer::encodeName(std::string_view name) {
    // RFC 3986 path characters, less "/" (and "?" and "#", never allowed).
    static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@";
    std::string out;
    for (char c : name) {
        auto byte = uint8_t(c);
        bool alphanumeric =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alphanumeric || kAllowed.find(c) != std::string_view::npos) {
            out += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", unsigned(byte));
            out += escaped;
        }
    }
    return out;
}

}  // namespace pontil

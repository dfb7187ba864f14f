#include "PontilKit/tv/MediaServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/tv/ByteRange.h"
#include "PontilKit/tv/CastKind.h"
#include "PontilKit/tv/HttpRequestHead.h"

namespace pontil {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBacklog = 16;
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

// Sends everything or reports false; never raises SIGPIPE.
bool sendAll(int fd, std::string_view bytes, int flags = 0) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | flags);
        if (sent <= 0) return false;
        bytes.remove_prefix(size_t(sent));
    }
    return true;
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// `bodyFollows` holds the head back to leave with the body's first bytes.
void respond(int fd, std::string_view status, const Headers& headers, bool bodyFollows = false) {
    std::string head = "HTTP/1.1 " + std::string(status) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : headers) {
        head += name + ": " + value + "\r\n";
        hasLength = hasLength || name == "Content-Length";
    }
    if (!hasLength) head += "Content-Length: 0\r\n";
    head += "Connection: close\r\n\r\n";
    sendAll(fd, head, bodyFollows ? MSG_MORE : 0);
}

// The request head up to and including its empty line, within one deadline
// for the whole of it. Nothing follows the head of a GET or HEAD on a
// one-request connection, so reading past it in blocks loses nothing.
std::optional<std::string> readHead(int fd, Clock::time_point deadline) {
    std::string head;
    std::array<char, 2048> block;
    while (head.size() < kHeadLimit) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd ready{fd, POLLIN, 0};
        int polled = ::poll(&ready, 1, int(std::min<int64_t>(left.count(), 60'000)));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) continue;  // the deadline check above decides
        size_t want = std::min(block.size(), kHeadLimit - head.size());
        ssize_t got = ::recv(fd, block.data(), want, 0);
        if (got <= 0) return std::nullopt;
        size_t searchFrom = head.size() < 3 ? 0 : head.size() - 3;
        head.append(block.data(), size_t(got));
        auto end = head.find("\r\n\r\n", searchFrom);
        if (end != std::string::npos) return head.substr(0, end + 4);
    }
    return std::nullopt;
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

    Options options;
    int listenFd = -1;

    std::mutex lock;
    std::condition_variable connectionsEnded;
    // Guarded by `lock`.
    std::vector<Shared> items;
    bool closed = false;
    std::set<int> connections;

    std::shared_ptr<const MediaSource> lookUp(std::string_view token, in_addr peer);
    void acceptLoop(const std::shared_ptr<State>& self);
    void handle(int fd, in_addr peer);
    void serve(int fd, const HttpRequestHead& request, const MediaSource& item);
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

void MediaServer::State::acceptLoop(const std::shared_ptr<State>& self) {
    // sendfile() to a peer that left raises SIGPIPE in the sending thread;
    // connection threads inherit this mask and see EPIPE instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    for (;;) {
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
        std::unique_lock guard(lock);
        if (closed) {
            if (fd >= 0) ::close(fd);
            return;
        }
        if (fd < 0) {
            guard.unlock();
            // Out of descriptors for a moment: don't spin on it.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (connections.size() >= options.maxConnections) {
            guard.unlock();
            ::close(fd);
            continue;
        }
        connections.insert(fd);
        guard.unlock();
        // The last short segment of an answer must not wait for the TV's
        // delayed acknowledgement.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        try {
            std::thread([self, fd, address = peer.sin_addr] {
                self->handle(fd, address);
                std::lock_guard ended(self->lock);
                self->connections.erase(fd);
                ::close(fd);
                self->connectionsEnded.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            std::lock_guard ended(lock);
            connections.erase(fd);
            ::close(fd);
        }
    }
}

void MediaServer::State::handle(int fd, in_addr peer) {
    auto head = readHead(fd, Clock::now() + options.headDeadline);
    if (!head) return;
    auto request = HttpRequestHead::parse(decodeUtf8(*head));
    if (!request) return;
    if (options.onRequest) {
        std::optional<std::string_view> range;
        if (auto found = request->headers.find("range"); found != request->headers.end())
            range = found->second;
        options.onRequest(request->method, range);
    }
    if (request->method != "GET" && request->method != "HEAD")
        return respond(fd, "405 Method Not Allowed", {});
    auto item = lookUp(tokenOf(request->path), peer);
    if (!item) return respond(fd, "404 Not Found", {});
    serve(fd, *request, *item);
}

void MediaServer::State::serve(int fd, const HttpRequestHead& request, const MediaSource& item) {
    int64_t size = item.size();
    std::optional<std::string_view> header;
    if (auto found = request.headers.find("range"); found != request.headers.end())
        header = found->second;
    auto range = ByteRange::parse(header, size);
    if (range && !range->isSatisfiable())
        return respond(fd, "416 Range Not Satisfiable",
                       {{"Content-Range", "bytes */" + std::to_string(size)}});

    int64_t start = range ? range->start : 0;
    int64_t length = range ? range->length() : size;
    auto kind = CastKind::of(item.mime());
    Headers headers{
        {"Content-Type", item.mime()},
        {"Content-Length", std::to_string(length)},
        {"Accept-Ranges", "bytes"},
        {"transferMode.dlna.org", kind && *kind == CastKind::photo ? "Interactive" : "Streaming"},
        {"contentFeatures.dlna.org", kContentFeatures},
    };
    if (range)
        headers.emplace_back("Content-Range", "bytes " + std::to_string(range->start) + "-" +
                                                  std::to_string(range->end) + "/" +
                                                  std::to_string(size));
    bool bodyFollows = request.method != "HEAD" && length > 0;
    respond(fd, range ? "206 Partial Content" : "200 OK", headers, bodyFollows);
    if (!bodyFollows) return;

    int file = -1;
    try {
        file = item.open();
    } catch (const std::exception&) {
        return;  // the head is out; closing tells the TV the rest
    }
    off_t offset = off_t(start);
    int64_t remaining = length;
    while (remaining > 0) {
        ssize_t sent =
            ::sendfile(fd, file, &offset, size_t(std::min<int64_t>(remaining, kBodyStep)));
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) break;  // the peer left, or the file got shorter
        remaining -= sent;
    }
    ::close(file);
}

MediaServer::MediaServer(Options options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
    auto address = dottedIpv4(state_->options.listenAddress);
    if (!address) throw ProtocolError("the media server couldn't open a port");
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
    acceptThread_ = std::thread([state = state_] {
        pthread_setname_np(pthread_self(), "media-server");
        state->acceptLoop(state);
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
    std::unique_lock guard(state_->lock);
    state_->items.clear();
    bool wasClosed = state_->closed;
    state_->closed = true;
    if (wasClosed) return;
    // Wakes the accept loop and every connection blocked in poll or send.
    ::shutdown(state_->listenFd, SHUT_RDWR);
    for (int fd : state_->connections) ::shutdown(fd, SHUT_RDWR);
    state_->connectionsEnded.wait(guard, [this] { return state_->connections.empty(); });
    guard.unlock();
    if (acceptThread_.joinable()) acceptThread_.join();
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

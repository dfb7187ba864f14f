#include "PontilFiles/DriveClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "PontilKit/base/LoopbackOwner.h"

namespace pontil {

namespace {

constexpr DriveError kUnreachable{DriveError::serverUnreachable};
constexpr DriveError kCancelled{DriveError::userCancelled};

class Socket {
  public:
    Socket() : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    const int fd;
};

enum class Wait { ready, cancelled, failed };

// Waits until the socket is ready for `events` or the request is cancelled;
// no time limit of its own.
Wait waitFor(int fd, short events, const DriveCancel* cancel) {
    pollfd fds[2] = {{fd, events, 0}, {cancel ? cancel->fd() : -1, POLLIN, 0}};
    for (;;) {
        if (cancel && cancel->cancelled()) return Wait::cancelled;
        int n = ::poll(fds, cancel ? 2 : 1, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Wait::failed;
        if (cancel && (fds[1].revents & POLLIN)) return Wait::cancelled;
        if (fds[0].revents) return Wait::ready;
    }
}

}  // namespace

DriveClient::DriveClient(std::string phone, Options options)
    : phone_(std::move(phone)), options_(std::move(options)) {}

DriveError DriveClient::error(std::string_view text) {
    if (text == PhoneDriveMessage::Reply::offline) return {DriveError::serverUnreachable};
    if (text == "denied") return {DriveError::notAuthenticated};
    if (text == "missing") return {DriveError::noSuchItem};
    if (text == "exists") return {DriveError::filenameCollision};
    return {DriveError::fileWriteUnknown};
}

DriveResult<PhoneDriveMessage::Reply> DriveClient::send(
    PhoneDriveMessage::Action action, const std::string& path, const std::optional<std::string>& to,
    const std::optional<std::filesystem::path>& file, const DriveCancel* cancel) const {
    auto endpoint = PhoneDriveMessage::load(options_.folder);
    if (!endpoint || endpoint->port == 0) return kUnreachable;
    PhoneDriveMessage::Request request{endpoint->token, phone_, action, path, to, std::nullopt};
    if (file) request.file = file->string();
    auto reply = exchange(PhoneDriveMessage::line(request), endpoint->port, cancel);
    if (reply && reply->error) return error(*reply->error);
    return reply;
}

DriveResult<PhoneDriveMessage::Reply> DriveClient::exchange(const std::string& line, uint16_t port,
                                                            const DriveCancel* cancel) const {
    if (cancel && cancel->cancelled()) return kCancelled;
    Socket socket;
    if (socket.fd < 0) return kUnreachable;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) return kUnreachable;
        auto waited = waitFor(socket.fd, POLLOUT, cancel);
        if (waited == Wait::cancelled) return kCancelled;
        int failure = 0;
        socklen_t size = sizeof failure;
        if (waited == Wait::failed ||
            ::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0 || failure != 0)
            return kUnreachable;
    }
    // The token is a secret: only our own user's server may have it.
    if (!loopbackListenerIsOurs(port)) return kUnreachable;

    for (size_t sent = 0; sent < line.size();) {
        ssize_t n = ::send(socket.fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            auto waited = waitFor(socket.fd, POLLOUT, cancel);
            if (waited == Wait::cancelled) return kCancelled;
            if (waited == Wait::failed) return kUnreachable;
            continue;
        }
        return kUnreachable;
    }

    // The reply line and its line feed fit in maxReply + 1 bytes; reading no
    // further bounds what a peer can make us hold.
    const size_t limit = options_.maxReply + 1;
    std::string buffer;
    for (;;) {
        size_t had = buffer.size();
        size_t want = std::min(kReadSize, limit - had);
        buffer.resize(had + want);
        ssize_t n = ::recv(socket.fd, buffer.data() + had, want, 0);
        buffer.resize(had + size_t(std::max<ssize_t>(n, 0)));
        if (n > 0) {
            size_t end = buffer.find('\n', had);
            if (end != std::string::npos) {
                auto reply =
                    PhoneDriveMessage::decodeReply(std::string_view(buffer).substr(0, end));
                if (!reply) return kUnreachable;
                return std::move(*reply);
            }
            if (buffer.size() >= limit) return kUnreachable;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            auto waited = waitFor(socket.fd, POLLIN, cancel);
            if (waited == Wait::cancelled) return kCancelled;
            if (waited == Wait::failed) return kUnreachable;
            continue;
        }
        // The end of the stream, or a failure, before the line end.
        return kUnreachable;
    }
}

}  // namespace pontil

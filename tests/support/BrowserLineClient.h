#pragma once
// A host program's side of the browser bridge, as bare as the bridge sees
// it: a blocking loopback socket that writes bytes and reads lines, every
// wait bounded by a deadline.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pontil::test {

class BrowserLineClient {
  public:
    explicit BrowserLineClient(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~BrowserLineClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    BrowserLineClient(const BrowserLineClient&) = delete;
    BrowserLineClient& operator=(const BrowserLineClient&) = delete;

    bool connected() const { return fd_ >= 0; }

    // False when the bridge has closed its end meanwhile.
    bool write(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    bool writeLine(std::string_view line) { return write(std::string(line) + "\n"); }
    // Ends the sending side: the bridge reads the end of the stream.
    void finish() { ::shutdown(fd_, SHUT_WR); }

    // The next line without its line end; nothing at the deadline or when
    // the stream ended first.
    std::optional<std::string> readLine(
        std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            if (auto end = pending_.find('\n'); end != std::string::npos) {
                auto line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            if (!fill(deadline)) return std::nullopt;
        }
    }

    // Whether the bridge closed the connection by the deadline; lines still
    // arriving are kept for readLine.
    bool closedByPeer(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (fill(deadline)) {
        }
        return ended_;
    }

    // Whether anything arrives within `limit`: for checks that a line does
    // not come.
    bool quietFor(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        size_t before = pending_.size();
        while (pending_.size() == before && !ended_ && fill(deadline)) {
        }
        return pending_.size() == before;
    }

  private:
    // Reads once; false at the deadline or at the end of the stream.
    bool fill(std::chrono::steady_clock::time_point deadline) {
        if (ended_ || fd_ < 0) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd waiting{fd_, POLLIN, 0};
        int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready <= 0) return ready < 0 && errno == EINTR;
        char chunk[65536];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) return true;
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        pending_.append(chunk, static_cast<size_t>(n));
        return true;
    }

    int fd_ = -1;
    std::string pending_;
    bool ended_ = false;
};

}  // namespace pontil::test

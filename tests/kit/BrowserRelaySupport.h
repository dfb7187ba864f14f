#pragma once
// The two sides a browser host relay stands between, for tests: the
// browser's end of its standard input and output (a socket pair each way,
// frames in and out), and a line server on 127.0.0.1 playing the
// application's browser bridge. Every wait has a deadline.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "PontilKit/messages/NativeMessageReader.h"
#include "PontilKit/messages/NativeMessaging.h"

namespace pontil::test {

using namespace std::chrono_literals;

// The browser: writes frames to the relay's input, reads frames from its
// output. `relayInput` and `relayOutput` are the relay's descriptors.
class BrowserEnd {
  public:
    BrowserEnd() {
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input_);
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, output_);
    }
    ~BrowserEnd() {
        for (int fd : {input_[0], input_[1], output_[0], output_[1]})
            if (fd >= 0) ::close(fd);
    }
    BrowserEnd(const BrowserEnd&) = delete;
    BrowserEnd& operator=(const BrowserEnd&) = delete;

    int relayInput() const { return input_[1]; }
    int relayOutput() const { return output_[1]; }

    bool sendBytes(const std::string& bytes) {
        for (size_t at = 0; at < bytes.size();) {
            ssize_t n = ::send(input_[0], bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += size_t(n);
        }
        return true;
    }
    bool send(const std::string& message) { return sendBytes(NativeMessaging::frame(message)); }
    // The browser closes the host's standard input.
    void closeInput() { ::shutdown(input_[0], SHUT_WR); }
    // The browser stops reading the host's standard output.
    void closeOutput() {
        ::close(output_[0]);
        output_[0] = -1;
    }

    std::optional<std::string> nextFrame(std::chrono::milliseconds timeout = 30s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (auto message = reader_.next()) return message;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || output_[0] < 0) return std::nullopt;
            pollfd p{output_[0], POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0) continue;
            char buffer[65536];
            ssize_t n = ::read(output_[0], buffer, sizeof buffer);
            if (n <= 0) return std::nullopt;
            reader_.append(std::string_view(buffer, size_t(n)));
        }
    }

  private:
    int input_[2] = {-1, -1};
    int output_[2] = {-1, -1};
    NativeMessageReader reader_;
};

// The application's bridge as far as the relay can tell: a loopback listener
// that takes one connection at a time, collects its lines and can write to
// it or drop it.
class LineServer {
  public:
    LineServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LineServer() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
            if (connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);
        }
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    uint16_t port() const { return port_; }

    std::optional<std::string> nextLine(std::chrono::milliseconds timeout = 30s) {
        std::unique_lock guard(lock_);
        if (!changed_.wait_for(guard, timeout, [&] { return !lines_.empty(); }))
            return std::nullopt;
        auto line = lines_.front();
        lines_.pop_front();
        return line;
    }
    // Whether a line arrives within `wait`.
    bool quiet(std::chrono::milliseconds wait) {
        std::unique_lock guard(lock_);
        return !changed_.wait_for(guard, wait, [&] { return !lines_.empty(); });
    }
    // Waits for the `count`th connection; true when it came.
    bool waitForConnection(int count, std::chrono::milliseconds timeout = 30s) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, timeout, [&] { return accepted_ >= count; });
    }
    // Waits until the `count`th connection has ended from the relay's side.
    bool waitForEnd(int count, std::chrono::milliseconds timeout = 30s) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, timeout, [&] { return ended_ >= count; });
    }
    int connections() {
        std::lock_guard guard(lock_);
        return accepted_;
    }
    bool send(const std::string& bytes) {
        int fd;
        {
            std::lock_guard guard(lock_);
            fd = connection_;
        }
        if (fd < 0) return false;
        for (size_t at = 0; at < bytes.size();) {
            ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += size_t(n);
        }
        return true;
    }
    // The application closes the current connection.
    void drop() {
        std::lock_guard guard(lock_);
        if (connection_ >= 0) ::shutdown(connection_, SHUT_RDWR);
    }

  private:
    void serve() {
        for (;;) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            {
                std::lock_guard guard(lock_);
                if (stopping_) {
                    ::close(fd);
                    return;
                }
                connection_ = fd;
                ++accepted_;
            }
            changed_.notify_all();
            std::string buffer;
            char chunk[65536];
            for (;;) {
                ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                buffer.append(chunk, size_t(n));
                std::lock_guard guard(lock_);
                for (size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
                    lines_.push_back(buffer.substr(0, nl));
                    buffer.erase(0, nl + 1);
                }
                changed_.notify_all();
            }
            {
                std::lock_guard guard(lock_);
                connection_ = -1;
                ++ended_;
                ::close(fd);
            }
            changed_.notify_all();
        }
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::string> lines_;
    int connection_ = -1;
    int accepted_ = 0;
    int ended_ = 0;
    bool stopping_ = false;
};

}  // namespace pontil::test

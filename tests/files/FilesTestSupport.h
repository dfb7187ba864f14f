#pragma once
// Shared by the phone-storage tests: listing entries, a type database, a
// clock the test moves, and a loopback server the test scripts byte by byte.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "Pontil/platform/fake/FakeMimeTypes.h"
#include "PontilKit/messages/PhoneDriveMessage.h"

namespace pontil::test {

inline PhoneDriveMessage::Item file(std::string path, int64_t size = 1, int64_t modified = 1000) {
    return {std::move(path), false, size, modified};
}
inline PhoneDriveMessage::Item folder(std::string path, int64_t modified = 1000) {
    return {std::move(path), true, 0, modified};
}

inline std::shared_ptr<const MimeTypes> someTypes() {
    return std::make_shared<FakeMimeTypes>(std::map<std::string, std::vector<std::string>>{
        {"txt", {"text/plain", "application/octet-stream"}},
        {"jpg", {"image/jpeg", "application/octet-stream"}},
    });
}

// A wall clock that moves one second on every reading, so every listing is
// seen later than the one before.
class SteppingClock {
  public:
    std::chrono::system_clock::time_point operator()() {
        std::lock_guard guard(lock_);
        now_ += std::chrono::seconds(1);
        return now_;
    }

  private:
    std::mutex lock_;
    std::chrono::system_clock::time_point now_ =
        std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
};

// Listens on 127.0.0.1 (port from the kernel) and runs `serve` with each
// accepted connection's descriptor, one connection after the other, after
// reading the request line; the connection closes when `serve` returns.
class ScriptedServer {
  public:
    using Serve = std::function<void(int fd, const std::string& request)>;

    explicit ScriptedServer(Serve serve) : serve_(std::move(serve)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        ::listen(fd_, 16);
        socklen_t size = sizeof at;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size);
        port_ = ntohs(at.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedServer() {
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }

    uint16_t port() const { return port_; }
    int connections() const { return connections_.load(); }

    static void write(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            bytes.remove_prefix(size_t(n));
        }
    }

  private:
    void run() {
        while (!stopping_) {
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            ++connections_;
            std::string request;
            char c = 0;
            while (::recv(client, &c, 1, 0) == 1 && c != '\n') request.push_back(c);
            serve_(client, request);
            ::close(client);
        }
    }

    Serve serve_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

}  // namespace pontil::test

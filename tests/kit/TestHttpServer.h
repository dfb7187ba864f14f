#pragma once

// A small HTTP/1.1 server for tests: one request per connection, each
// connection on its own thread, answers from a handler. It records what
// it received so tests can look at the exact wire text.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PontilKit/base/TextTools.h"
#include "PontilKit/tv/HttpRequestHead.h"

namespace pontil::kit_test {

class TestHttpServer {
  public:
    struct Request {
        std::string method;
        std::string path;
        HttpHeaderMap headers;
        std::string body;
    };
    struct Response {
        int status = 200;
        std::string reason = "OK";
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        bool sendBody = true;  // false for HEAD: headers only
        bool hang = false;     // never answer; the client must time out
    };
    using Handler = std::function<Response(const Request&)>;

    explicit TestHttpServer(Handler handler, const std::string& address = "127.0.0.1")
        : handler_(std::move(handler)), address_(address) {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd_ < 0) throw std::runtime_error("socket");
        int one = 1;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            ::listen(listenFd_, 16) != 0) {
            ::close(listenFd_);
            throw std::runtime_error("bind/listen");
        }
        socklen_t len = sizeof sa;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        acceptThread_ = std::thread([this] { acceptLoop(); });
    }

    ~TestHttpServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
        }
        hangWake_.notify_all();
        ::shutdown(listenFd_, SHUT_RDWR);
        acceptThread_.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(mutex_);
            workers.swap(workers_);
        }
        for (auto& t : workers) t.join();
        ::close(listenFd_);
    }

    uint16_t port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://" + address_ + ":" + std::to_string(port_) + path;
    }
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void acceptLoop() {
        while (true) {
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            std::lock_guard lock(mutex_);
            if (stopping_) {
                if (fd >= 0) ::close(fd);
                return;
            }
            if (fd < 0) continue;
            connections_.push_back(fd);
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        std::string data;
        char buffer[4096];
        size_t headEnd = std::string::npos;
        while (headEnd == std::string::npos && data.size() < 65536) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            data.append(buffer, static_cast<size_t>(n));
            headEnd = data.find("\r\n\r\n");
        }
        auto head = headEnd == std::string::npos ? std::nullopt
                                                 : HttpRequestHead::parse(data.substr(0, headEnd));
        if (head) {
            Request request{head->method, head->path, head->headers, data.substr(headEnd + 4)};
            size_t wanted = 0;
            if (auto it = head->headers.find("content-length"); it != head->headers.end()) {
                wanted = static_cast<size_t>(text::parseInt64(it->second, false).value_or(0));
            }
            while (request.body.size() < wanted && request.body.size() < (size_t{1} << 22)) {
                ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.body.append(buffer, static_cast<size_t>(n));
            }
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            Response response = handler_(request);
            if (response.hang) {
                std::unique_lock lock(mutex_);
                hangWake_.wait(lock, [this] { return stopping_; });
            } else {
                std::string out =
                    "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
                bool hasLength = false;
                for (const auto& [name, value] : response.headers) {
                    out += name + ": " + value + "\r\n";
                    hasLength = hasLength || text::equalsIgnoringAsciiCase(name, "Content-Length");
                }
                if (!hasLength)
                    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
                out += "Connection: close\r\n\r\n";
                if (response.sendBody) out += response.body;
                sendAll(fd, out);
            }
        }
        {
            std::lock_guard lock(mutex_);
            std::erase(connections_, fd);
        }
        ::close(fd);
    }

    static void sendAll(int fd, const std::string& out) {
        size_t sent = 0;
        while (sent < out.size()) {
            ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }

    Handler handler_;
    std::string address_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    std::condition_variable hangWake_;
    bool stopping_ = false;
    std::vector<int> connections_;
    std::vector<std::thread> workers_;
    std::vector<Request> requests_;
};

}  // namespace pontil::kit_test

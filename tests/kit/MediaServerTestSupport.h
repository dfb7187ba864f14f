#pragma once

// A raw loopback client and a folder of served files for the media server's
// tests: requests go out as exact bytes and answers come back as exact bytes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>

namespace pontil::kit_test {

// A TCP connection to 127.0.0.1:port from `from` (any loopback address).
class RawClient {
  public:
    RawClient(uint16_t port, const char* from = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return connected_; }

    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            bytes.remove_prefix(size_t(sent));
        }
        return true;
    }

    // Everything until the server closes; nothing when it hasn't closed
    // within the (generous) deadline.
    std::optional<std::string> readToEnd(std::chrono::seconds deadline = std::chrono::seconds(30)) {
        std::string all;
        auto until = std::chrono::steady_clock::now() + deadline;
        char block[65536];
        while (std::chrono::steady_clock::now() < until) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            ssize_t got = ::recv(fd_, block, sizeof block, 0);
            if (got <= 0) return all;  // closed (or reset): what came is the answer
            all.append(block, size_t(got));
        }
        return std::nullopt;
    }

    // The first `length` bytes, without waiting for the close: what a client
    // that knows the answer's length has before the server closes. Fewer
    // when the server closes first, nothing at the deadline.
    std::string readUntilLength(size_t length,
                                std::chrono::seconds deadline = std::chrono::seconds(30)) {
        std::string all;
        auto until = std::chrono::steady_clock::now() + deadline;
        char block[65536];
        while (all.size() < length && std::chrono::steady_clock::now() < until) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            ssize_t got = ::recv(fd_, block, std::min(sizeof block, length - all.size()), 0);
            if (got <= 0) break;
            all.append(block, size_t(got));
        }
        return all;
    }

    // True when the server has closed (or reset) this connection by now.
    bool closedByServer() {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0) return false;
        char byte;
        return ::recv(fd_, &byte, 1, MSG_PEEK) <= 0;
    }

    // One request, the whole answer.
    static std::optional<std::string> exchange(uint16_t port, std::string_view request,
                                               const char* from = "127.0.0.1") {
        RawClient client(port, from);
        if (!client.connected() || !client.send(request)) return std::nullopt;
        return client.readToEnd();
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

// A private folder removed again at the end.
class MediaFolder {
  public:
    MediaFolder() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("pontil-media-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~MediaFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    // A file of `size` bytes whose content differs at every offset that
    // matters (a byte pattern with a period that no range length shares).
    std::filesystem::path write(const std::string& name, size_t size) const {
        auto file = path_ / name;
        std::ofstream out(file, std::ios::binary);
        std::string content = pattern(size);
        out.write(content.data(), std::streamsize(content.size()));
        return file;
    }

    static std::string pattern(size_t size) {
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i) content[i] = char((i * 7 + i / 251) % 256);
        return content;
    }

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The path of a shared address: "/TOKEN/name".
inline std::string pathOf(const std::string& url) {
    auto afterScheme = url.find("//");
    return url.substr(url.find('/', afterScheme + 2));
}

// The token of a shared address.
inline std::string tokenOf(const std::string& url) {
    return pathOf(url).substr(1, 36);
}

}  // namespace pontil::kit_test

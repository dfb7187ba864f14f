#pragma once
// Many idle TCP connections over loopback, so that this network namespace's
// socket tables are as long as on a busy machine. Each connection is a
// client socket whose other end waits, never accepted, in the queue of one
// of the crowd's listeners (a thousand to a listener), so a connection
// costs one descriptor and makes two sockets. The clients all use one port
// the kernel gave the crowd, each from an address of its own in
// 127.77.0.0/16, so the crowd takes no more than a few ports from the range
// that tests running beside it draw their ports from. The descriptor limit
// is raised as far as needed and allowed; `ready()` says whether every
// connection was made, `why()` why not. Everything closes with the object.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pontil::test {

class LoopbackCrowd {
  public:
    static constexpr int kPerListener = 1000;

    explicit LoopbackCrowd(int connections) {
        if (!allowDescriptors(openDescriptors() + rlim_t(connections) +
                              rlim_t(connections / kPerListener) + 64)) {
            why_ = "the descriptor limit is too low for " + std::to_string(connections) +
                   " connections";
            return;
        }
        if (connections > kMostConnections) {
            why_ = "a crowd has at most " + std::to_string(kMostConnections) + " connections";
            return;
        }
        fds_.reserve(size_t(connections + connections / kPerListener + 2));
        // The port every client uses, held by a socket that only holds it.
        sockaddr_in from{};
        if (!bindLoopback(from)) {
            why_ = std::string("could not bind on loopback: ") + std::strerror(errno);
            return;
        }
        sockaddr_in listening{};
        for (int made = 0; made < connections; ++made) {
            if (made % kPerListener == 0 && !listen(listening)) {
                why_ = std::string("could not listen on loopback: ") + std::strerror(errno);
                return;
            }
            from.sin_addr.s_addr = htonl(kClientNetwork + 1 + uint32_t(made));
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
                ::connect(fd, reinterpret_cast<sockaddr*>(&listening), sizeof listening) != 0) {
                why_ = "only " + std::to_string(made) +
                       " loopback connections could be made: " + std::strerror(errno);
                if (fd >= 0) ::close(fd);
                return;
            }
            fds_.push_back(fd);
            ++connections_;
        }
    }
    ~LoopbackCrowd() {
        for (int fd : fds_) ::close(fd);
    }
    LoopbackCrowd(const LoopbackCrowd&) = delete;
    LoopbackCrowd& operator=(const LoopbackCrowd&) = delete;

    bool ready() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    int connections() const { return connections_; }

  private:
    static constexpr uint32_t kClientNetwork = 0x7F4D0000;  // 127.77.0.0/16
    static constexpr int kMostConnections = 65'000;

    // A socket on 127.0.0.1 at a port the kernel picks; `at` says where.
    bool bindLoopback(sockaddr_in& at) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        fds_.push_back(fd);
        at = {};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        return ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
               ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0;
    }

    // A listener on 127.0.0.1 whose queue holds a listener's share.
    bool listen(sockaddr_in& at) {
        return bindLoopback(at) && ::listen(fds_.back(), kPerListener + 24) == 0;
    }

    static rlim_t openDescriptors() {
        rlim_t open = 0;
        if (DIR* folder = ::opendir("/proc/self/fd")) {
            while (::readdir(folder)) ++open;
            ::closedir(folder);
        }
        return open;
    }

    static bool allowDescriptors(rlim_t needed) {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
        if (limit.rlim_cur >= needed) return true;
        limit.rlim_cur = needed;
        if (limit.rlim_max < needed) limit.rlim_max = needed;  // root may raise it
        return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }

    std::vector<int> fds_;
    int connections_ = 0;
    std::string why_;
};

}  // namespace pontil::test

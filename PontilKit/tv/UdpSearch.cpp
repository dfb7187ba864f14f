#include "PontilKit/tv/UdpSearch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

namespace pontil::UdpSearch {

namespace {

using Clock = std::chrono::steady_clock;

class Socket {
  public:
    Socket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

// The receive time-out for `left`. A zero timeval would mean "wait for
// ever", so a sliver of time left still waits a microsecond.
timeval timeoutFor(Clock::duration left) {
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
    if (micros < 1) micros = 1;
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(micros / 1'000'000);
    tv.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
    return tv;
}

}  // namespace

bool run(const UdpDestination& to, const std::vector<std::string>& datagrams,
         std::chrono::duration<double> listen, size_t bufferBytes, const Received& received) {
    Socket socket;
    if (socket.fd() < 0) return false;
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(to.port);
    if (::inet_pton(AF_INET, to.address.c_str(), &group.sin_addr) == 1) {
        for (const auto& datagram : datagrams) {
            ::sendto(socket.fd(), datagram.data(), datagram.size(), 0,
                     reinterpret_cast<const sockaddr*>(&group), sizeof group);
        }
    }
    // The deadline counts from after the sends, as the answers do.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(listen);
    std::string buffer(bufferBytes, '\0');
    while (true) {
        auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) break;
        timeval timeout = timeoutFor(left);
        ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        ssize_t n = ::recvfrom(socket.fd(), buffer.data(), buffer.size(), 0,
                               reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (n < 0) {
            // The time-out comes back here; the deadline check above ends it.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            break;  // a socket error
        }
        // An empty datagram says nothing; anyone may send one, so it must
        // not end the listening and hide the answers still to come.
        if (n == 0 || sender.sin_family != AF_INET) continue;
        char senderText[INET_ADDRSTRLEN] = {0};
        ::inet_ntop(AF_INET, &sender.sin_addr, senderText, sizeof senderText);
        if (received) received(std::string_view(buffer.data(), static_cast<size_t>(n)), senderText);
    }
    return true;
}

}  // namespace pontil::UdpSearch

#pragma once
// Connections to a loopback server opened by another user: a forked child
// that drops to nobody (65534) and connects `count` times to 127.0.0.1:port,
// then holds the connections until the object goes. Needs root; `ready()`
// says whether it came up, `why()` why not. `closedWithin()` asks the child
// how many of its connections the server has closed by a deadline.
//
// The child makes raw system calls only, so forking a test program whose
// other threads run is safe.
//
// OtherUserChurn is the same user connecting and closing at once, again and
// again at a set rate, holding nothing: it ends by itself after `count`
// connections, or sooner when connecting falls far behind.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace pontil::test {

namespace otheruser {

// In a forked child: raw calls, since the glibc wrappers would try to signal
// threads the child does not have.
inline bool becomeOtherUser(uid_t uid) {
    return ::syscall(SYS_setgroups, 0, nullptr) == 0 &&
           ::syscall(SYS_setresgid, uid, uid, uid) == 0 &&
           ::syscall(SYS_setresuid, uid, uid, uid) == 0;
}

inline bool readWhole(int fd, void* into, size_t size) {
    auto* at = static_cast<char*>(into);
    while (size > 0) {
        ssize_t n = ::read(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

inline long millisecondsSince(const timespec& start) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

}  // namespace otheruser

class OtherUserClients {
  public:
    static constexpr uid_t kUid = 65534;
    static constexpr int kMaxCount = 256;

    OtherUserClients(uint16_t port, int count) {
        if (::geteuid() != 0) {
            why_ = "not root, so no connections of another user";
            return;
        }
        if (count > kMaxCount) count = kMaxCount;
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0) return;
        if (::pipe2(fromChild, O_CLOEXEC) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            runChild(port, count, toChild[0], fromChild[1]);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        commands_ = toChild[1];
        answers_ = fromChild[0];
        if (pid_ < 0) {
            why_ = "could not fork";
            return;
        }
        int32_t connected = -1;
        if (!otheruser::readWhole(answers_, &connected, sizeof connected) || connected < 0) {
            why_ = "the child could not become nobody";
            return;
        }
        connected_ = connected;
        if (connected_ != count) why_ = "only some connections of another user were made";
    }
    ~OtherUserClients() {
        if (commands_ >= 0) ::close(commands_);
        if (answers_ >= 0) ::close(answers_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    OtherUserClients(const OtherUserClients&) = delete;
    OtherUserClients& operator=(const OtherUserClients&) = delete;

    bool ready() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    int connected() const { return connected_; }

    // How many of the connections the server closed (end of stream or reset)
    // by the deadline; waits no longer once all are closed.
    int closedWithin(std::chrono::milliseconds limit) {
        int32_t milliseconds = int32_t(limit.count());
        int32_t closed = -1;
        if (::write(commands_, &milliseconds, sizeof milliseconds) != sizeof milliseconds ||
            !otheruser::readWhole(answers_, &closed, sizeof closed))
            return -1;
        return closed;
    }

  private:
    [[noreturn]] static void runChild(uint16_t port, int count, int commands, int answers) {
        int32_t connected = -1;
        if (!otheruser::becomeOtherUser(kUid)) {
            [[maybe_unused]] auto n = ::write(answers, &connected, sizeof connected);
            ::_exit(1);
        }
        int sockets[kMaxCount];
        connected = 0;
        for (int i = 0; i < count; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in server{};
            server.sin_family = AF_INET;
            server.sin_port = htons(port);
            server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0)
                break;
            sockets[connected++] = fd;
        }
        [[maybe_unused]] auto n = ::write(answers, &connected, sizeof connected);
        int32_t milliseconds = 0;
        while (otheruser::readWhole(commands, &milliseconds, sizeof milliseconds)) {
            bool closed[kMaxCount] = {};
            int32_t closedCount = 0;
            timespec start{};
            ::clock_gettime(CLOCK_MONOTONIC, &start);
            for (;;) {
                for (int i = 0; i < connected; ++i) {
                    if (closed[i]) continue;
                    pollfd ready{sockets[i], POLLIN, 0};
                    char byte;
                    if (::poll(&ready, 1, 0) != 1) continue;
                    ssize_t got = ::recv(sockets[i], &byte, 1, MSG_DONTWAIT);
                    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                        closed[i] = true;
                        ++closedCount;
                    }
                }
                long elapsed = otheruser::millisecondsSince(start);
                if (closedCount == connected || elapsed >= milliseconds) break;
                timespec pause{0, 5'000'000};
                ::nanosleep(&pause, nullptr);
            }
            [[maybe_unused]] auto m = ::write(answers, &closedCount, sizeof closedCount);
        }
        ::_exit(0);
    }

    pid_t pid_ = -1;
    int commands_ = -1;
    int answers_ = -1;
    int connected_ = 0;
    std::string why_;
};

class OtherUserChurn {
  public:
    static constexpr uid_t kUid = 65534;

    OtherUserChurn(uint16_t port, int count, int perSecond) {
        if (::geteuid() != 0) {
            why_ = "not root, so no connections of another user";
            return;
        }
        int fromChild[2];
        if (::pipe2(fromChild, O_CLOEXEC) != 0) {
            why_ = "no pipe to the child";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fromChild[0]);
            runChild(port, count, perSecond, fromChild[1]);
        }
        ::close(fromChild[1]);
        answers_ = fromChild[0];
        if (pid_ < 0) {
            why_ = "could not fork";
            return;
        }
        int32_t started = -1;
        if (!otheruser::readWhole(answers_, &started, sizeof started) || started != 0)
            why_ = "the child could not become nobody";
    }
    ~OtherUserChurn() {
        if (answers_ >= 0) ::close(answers_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    OtherUserChurn(const OtherUserChurn&) = delete;
    OtherUserChurn& operator=(const OtherUserChurn&) = delete;

    bool ready() const { return why_.empty(); }
    const std::string& why() const { return why_; }

    // How many connections were made, once the child has finished; nothing
    // while it runs.
    std::optional<int> made() {
        if (made_ < 0) {
            pollfd done{answers_, POLLIN, 0};
            int32_t count = -1;
            if (::poll(&done, 1, 0) == 1 && otheruser::readWhole(answers_, &count, sizeof count))
                made_ = count;
        }
        if (made_ < 0) return std::nullopt;
        return made_;
    }

  private:
    [[noreturn]] static void runChild(uint16_t port, int count, int perSecond, int answers) {
        int32_t made = -1;
        if (!otheruser::becomeOtherUser(kUid)) {
            [[maybe_unused]] auto n = ::write(answers, &made, sizeof made);
            ::_exit(1);
        }
        made = 0;
        [[maybe_unused]] auto n = ::write(answers, &made, sizeof made);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A connection that cannot be made within a second is given up, and
        // so is the rest once connecting has fallen far behind the rate.
        const long planned = 1000L * count / perSecond;
        const timeval patience{1, 0};
        timespec start{};
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        for (int i = 0; i < count && otheruser::millisecondsSince(start) < planned + 5000; ++i) {
            long due = 1'000'000'000L / perSecond * i;
            timespec at{start.tv_sec + due / 1'000'000'000L, start.tv_nsec + due % 1'000'000'000L};
            if (at.tv_nsec >= 1'000'000'000L) {
                ++at.tv_sec;
                at.tv_nsec -= 1'000'000'000L;
            }
            while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) continue;
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0) ++made;
            ::close(fd);
        }
        [[maybe_unused]] auto m = ::write(answers, &made, sizeof made);
        ::_exit(0);
    }

    pid_t pid_ = -1;
    int answers_ = -1;
    int32_t made_ = -1;
    std::string why_;
};

}  // namespace pontil::test

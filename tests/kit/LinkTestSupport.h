#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "PontilKit/base/Result.h"
#include "PontilKit/link/LanLink.h"
#include "tests/support/Spawn.h"

namespace pontil::test {

// A child program started with an argument list (no shell); its stdout and
// stderr are read line by line, and with `Input::pipe` its stdin is written
// by `write`. It and every process it started are killed with the object,
// and it is reaped; then its temporary folder goes.
class ChildProcess {
  public:
    enum class Input { inherit, pipe };

    // posix_spawn, not fork: other threads of the test may hold locks (the
    // allocator's among them) that a forked child would inherit held.
    explicit ChildProcess(const std::vector<std::string>& argv, Input input = Input::inherit) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        int in[2] = {-1, -1};
        if (input == Input::pipe && ::pipe2(in, O_CLOEXEC) != 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return;
        }
        std::vector<char*> args, vars;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const std::vector<std::string> env = temporary_.environment();
        for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
        vars.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (in[0] >= 0) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        // A group of its own, so what it starts in turn (a shell's pipeline)
        // ends with it.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (::posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), vars.data()) != 0)
            pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        fd_ = fds[0];
        if (in[0] >= 0) ::close(in[0]);
        input_ = in[1];
    }
    ~ChildProcess() {
        if (input_ >= 0) ::close(input_);
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }

    // Writes to the child's stdin (made with `Input::pipe`); false when the
    // child no longer reads it.
    bool write(const std::string& text) {
        if (input_ < 0) return false;
        // A child that has gone makes the write fail instead of killing the test.
        static const bool ignoring = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
        (void)ignoring;
        for (size_t at = 0; at < text.size();) {
            ssize_t n = ::write(input_, text.data() + at, text.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            at += size_t(n);
        }
        return true;
    }
    // Closes the child's stdin (made with `Input::pipe`): it reads its end.
    void closeInput() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of output, or nothing at the deadline or at the end.
    std::optional<std::string> readLine(
        std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                all_ += line + "\n";
                return line;
            }
            if (eof_) return std::nullopt;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0) continue;
            char buf[4096];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) {
                eof_ = true;
            } else {
                buffer_.append(buf, size_t(n));
            }
        }
    }
    // Reads lines until one satisfies `match`; nothing when none does.
    std::optional<std::string> waitForLine(
        const std::function<bool(const std::string&)>& match,
        std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            auto line = readLine(left);
            if (!line) return std::nullopt;
            if (match(*line)) return line;
        }
    }
    // Reads the rest of the output and reaps the child: its wait status, or
    // nothing when it has not ended by the deadline (it is killed with the
    // object then).
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(120)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!eof_) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            readLine(left);
        }
        all_ += buffer_;
        buffer_.clear();
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
        pid_ = -1;
        return status;
    }
    // Everything read so far, for failure messages.
    const std::string& transcript() const { return all_; }
    pid_t pid() const { return pid_; }

  private:
    ProgramTemporary temporary_;
    pid_t pid_ = -1;
    int fd_ = -1;
    int input_ = -1;
    bool eof_ = false;
    std::string buffer_;
    std::string all_;
};

// Values produced on other threads, waited for with a deadline (never a
// fixed sleep).
template <typename T>
class Mailbox {
  public:
    void put(T value) {
        {
            std::lock_guard g(m_);
            items_.push_back(std::move(value));
        }
        cv_.notify_all();
    }
    // Waits until `predicate(items)` holds; false at the deadline.
    bool waitUntil(const std::function<bool(const std::vector<T>&)>& predicate,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, timeout, [&] { return predicate(items_); });
    }
    bool waitForCount(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return waitUntil([n](const std::vector<T>& v) { return v.size() >= n; }, timeout);
    }
    std::vector<T> items() const {
        std::lock_guard g(m_);
        return items_;
    }
    // Lets a waiter re-check a condition that lives elsewhere.
    void poke() { cv_.notify_all(); }

  private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<T> items_;
};

// How many TCP connections to or from `port` are established (both ends of
// a loopback connection count): a connection one side closed is no longer
// counted; -1 when it could not be asked. Asked through ss, whose filter the
// kernel runs in one pass over its table: /proc/net/tcp is read a page at a
// time, and when other programs' sockets come and go between two reads it
// shows a socket twice or leaves one out.
inline int establishedOn(uint16_t port) {
    const std::string at = ":" + std::to_string(port);
    int out = ::memfd_create("established", MFD_CLOEXEC);
    if (out < 0) return -1;
    SpawnStreams streams;
    streams.outputFd = out;
    const int status = exitStatusOf(spawnProgram(
        {"ss", "-Htn", "state", "established", "(", "sport", "=", at, "or", "dport", "=", at, ")"},
        streams));
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    ::lseek(out, 0, SEEK_SET);
    while ((n = ::read(out, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    ::close(out);
    if (status != 0) return -1;
    return int(std::count(text.begin(), text.end(), '\n'));
}

// Starts a connect; the future gets its outcome, or a broken promise when
// the LanLink went away before reporting it.
inline std::future<Result<void>> startConnect(LanLink& lan, const DeviceIdentity& peer,
                                              const std::string& host) {
    auto promise = std::make_shared<std::promise<Result<void>>>();
    auto outcome = promise->get_future();
    lan.connect(peer, host,
                [promise](Result<void> result) { promise->set_value(std::move(result)); });
    return outcome;
}

// Connects and waits for the outcome; throws the connect's error.
inline void connectOrThrow(LanLink& lan, const DeviceIdentity& peer, const std::string& host) {
    startConnect(lan, peer, host).get().value();
}

}  // namespace pontil::test

// Many small files, each on a payload connection of its own, one at a time
// and eight in flight, in three cases taking turns round after round:
//   - the kit's payload services, the sender waiting for the receiver's end
//     after the last byte (the product);
//   - the same with that wait at 0: the sender reports at its last byte;
//   - one raw TLS connection per file (blocking OpenSSL, TCP_NODELAY, no
//     session tickets), the sender ending TLS after the file and reading
//     until the receiver's end;
// and, with a receiver of plain OpenSSL that ends TLS after the file and
// then waits for the sender's end before it closes, the kit with its wait
// against the kit with that wait at 0 (which ends TLS at its last byte).
// Sender and receiver are separate child processes; every receiver writes
// to /dev/null, so the wait covers the protocol alone and no disk. A file's
// time is the round's time over the number of files; each figure is the
// median of the rounds, with the lowest and highest in brackets, and the
// cost of the wait is the ratio of the first case to the second per round.
//
//   payload_files_bench [FILES] [ROUNDS]     (default 300 files of 4 KiB, 5 rounds)
//
// With --held, what uploads hold once their last byte is out while their
// receivers, having taken every byte, stay silent, against the same uploads
// to receivers that close at the size (each in a fresh pair of processes):
// the sender's resident memory, what of it the allocator has handed out,
// and its open descriptors.
//
//   payload_files_bench --held [UPLOADS]     (default 300 uploads of 1 MiB)
#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PontilKit/link/PayloadTransfer.h"
#include "bench/payload/PayloadBenchSupport.h"

using namespace pontil;
using namespace pontil::bench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int64_t kSmallFile = 4096;
constexpr int64_t kHeldFile = 1 << 20;
constexpr int kInFlight[] = {1, 8};

// Made in the parent and inherited by every child.
struct Setup : BenchCertificates {
    int files = 0;
    std::string source;  // a real file of `bytes`
    int64_t bytes = 0;
};

bool writePort(int pipe, uint16_t port) {
    return ::write(pipe, &port, sizeof port) == sizeof port;
}

bool readPort(int pipe, uint16_t& port) {
    return ::read(pipe, &port, sizeof port) == sizeof port;
}

// Counts finished transfers and lets at most `limit` run at once.
class InFlight {
  public:
    explicit InFlight(int limit) : limit_(limit) {}
    void enter() {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [&] { return running_ < limit_; });
        ++running_;
    }
    void leave(bool ok) {
        std::lock_guard guard(lock_);
        --running_;
        ++finished_;
        failed_ += ok ? 0 : 1;
        changed_.notify_all();
    }
    // False when one failed or they did not all finish in time.
    bool waitFor(int count, std::chrono::seconds patience = 300s) {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, patience, [&] { return finished_ >= count; }) &&
               failed_ == 0;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    int limit_;
    int running_ = 0;
    int finished_ = 0;
    int failed_ = 0;
};

// ---- the kit

// Offers every file in turn, at most `inFlight` at once; the seconds from
// the first offer to the last outcome, or a negative value on failure.
double kitSender(const Setup& setup, int inFlight, int ports, std::chrono::milliseconds wait) {
    PayloadTimeouts timeouts;
    timeouts.receiverEnd = wait;
    PayloadTransfer sender(setup.a, {43000, 43199}, timeouts);
    InFlight running(inFlight);
    auto t0 = Clock::now();
    for (int i = 0; i < setup.files; ++i) {
        running.enter();
        int fd = ::open(setup.source.c_str(), O_RDONLY | O_CLOEXEC);
        uint16_t port = sender.offer(setup.b.certificateDER(), fd, setup.bytes, nullptr,
                                     [&](Result<void> sent) { running.leave(sent.has_value()); });
        if (!writePort(ports, port)) return -1;
    }
    if (!running.waitFor(setup.files)) return -1;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Fetches every file announced on `ports` as it comes.
bool kitReceiver(const Setup& setup, int ports) {
    PayloadTransfer receiver(setup.b, {43200, 43399});
    int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    InFlight fetched(setup.files);
    int started = 0;
    for (uint16_t port; readPort(ports, port); ++started) {
        receiver.receive("127.0.0.1", port, setup.bytes, setup.a.certificateDER(), out, nullptr,
                         [&](Result<void> got) { fetched.leave(got.has_value()); });
    }
    return started == setup.files && fetched.waitFor(started);
}

// ---- one raw TLS connection per file

// As the product's payload server: no session tickets.
SSL_CTX* ticketlessContext(const SSL_METHOD* method, const DeviceCertificate& c) {
    SSL_CTX* ctx = rawContext(method, c);
    SSL_CTX_set_num_tickets(ctx, 0);
    return ctx;
}

void noDelay(int fd) {
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Serves one file on a listener of its own: the file, close_notify, then
// reads until the receiver has ended too.
bool rawServeOne(const Setup& setup, SSL_CTX* ctx, int ports, std::mutex& portLock) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    {
        std::lock_guard guard(portLock);
        if (!writePort(ports, ntohs(addr.sin_port))) return false;
    }
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    if (fd < 0) return false;
    noDelay(fd);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    std::vector<char> chunk(static_cast<size_t>(setup.bytes));
    int in = ::open(setup.source.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = SSL_accept(ssl) == 1 &&
              ::read(in, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size()) &&
              SSL_write(ssl, chunk.data(), static_cast<int>(chunk.size())) ==
                  static_cast<int>(chunk.size());
    ::close(in);
    if (ok) {
        SSL_shutdown(ssl);
        char scratch[256];
        while (SSL_read(ssl, scratch, sizeof scratch) > 0) {
        }
    }
    SSL_free(ssl);
    ::close(fd);
    return ok;
}

double rawSender(const Setup& setup, int inFlight, int ports) {
    SSL_CTX* ctx = ticketlessContext(TLS_server_method(), setup.a);
    std::mutex portLock;
    std::atomic<int> next{0};
    std::atomic<bool> ok{true};
    auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < inFlight; ++t) {
        threads.emplace_back([&] {
            while (next++ < setup.files)
                if (!rawServeOne(setup, ctx, ports, portLock)) ok = false;
        });
    }
    for (auto& thread : threads) thread.join();
    if (!ok) return -1;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// With `awaitEnd`, the receiver ends TLS after the file and reads on until
// the sender's end before it closes.
bool rawFetchOne(const Setup& setup, SSL_CTX* ctx, uint16_t port, int out, bool awaitEnd) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    noDelay(fd);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    std::vector<char> buffer(static_cast<size_t>(setup.bytes));
    int64_t got = 0;
    bool ok = SSL_connect(ssl) == 1;
    while (ok && got < setup.bytes) {
        int n = SSL_read(ssl, buffer.data(), static_cast<int>(setup.bytes - got));
        ok = n > 0 && ::write(out, buffer.data(), static_cast<size_t>(n)) == n;
        got += ok ? n : 0;
    }
    if (ok) SSL_shutdown(ssl);
    if (ok && awaitEnd) {
        char scratch[256];
        while (SSL_read(ssl, scratch, sizeof scratch) > 0) {
        }
    }
    SSL_free(ssl);
    ::close(fd);
    return ok;
}

bool rawReceiver(const Setup& setup, int inFlight, int ports, bool awaitEnd = false) {
    SSL_CTX* ctx = rawContext(TLS_client_method(), setup.b);
    int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::mutex portLock;
    std::atomic<int> fetched{0};
    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < inFlight; ++t) {
        threads.emplace_back([&] {
            for (;;) {
                uint16_t port;
                {
                    std::lock_guard guard(portLock);
                    if (!readPort(ports, port)) return;
                }
                if (rawFetchOne(setup, ctx, port, out, awaitEnd))
                    ++fetched;
                else
                    ok = false;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    return ok && fetched == setup.files;
}

// ---- running the ends

enum class Kind { kitWaiting, kitNoWait, rawPerFile, kitWaitingAwaited, kitNoWaitAwaited };
constexpr Kind kKinds[] = {Kind::kitWaiting, Kind::kitNoWait, Kind::rawPerFile,
                           Kind::kitWaitingAwaited, Kind::kitNoWaitAwaited};
const char* const kNames[] = {"kit, end wait", "kit, wait 0", "TLS per file", "kit, end wait",
                              "kit, wait 0"};

// Runs `body` in a child process; `report` carries its double back.
template <typename Body>
pid_t spawn(Body body, std::vector<int> closeInChild, int report) {
    pid_t pid = fork();
    if (pid == 0) {
        for (int fd : closeInChild) ::close(fd);
        double value = body();
        if (report >= 0 && ::write(report, &value, sizeof value) != sizeof value) _exit(4);
        _exit(value < 0 ? 5 : 0);
    }
    return pid;
}

bool reaped(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Milliseconds per file of one round, or nothing when an end failed.
std::optional<double> runOnce(const Setup& setup, Kind kind, int inFlight) {
    int ports[2], report[2];
    if (pipe2(ports, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) std::exit(2);
    pid_t sender = spawn(
        [&] {
            switch (kind) {
                case Kind::kitWaiting:
                case Kind::kitWaitingAwaited:
                    return kitSender(setup, inFlight, ports[1], PayloadTimeouts().receiverEnd);
                case Kind::kitNoWait:
                case Kind::kitNoWaitAwaited:
                    return kitSender(setup, inFlight, ports[1], 0ms);
                case Kind::rawPerFile:
                    return rawSender(setup, inFlight, ports[1]);
            }
            return -1.0;
        },
        {ports[0], report[0]}, report[1]);
    pid_t receiver = spawn(
        [&] {
            const bool awaiting = kind == Kind::kitWaitingAwaited || kind == Kind::kitNoWaitAwaited;
            bool ok = kind == Kind::rawPerFile ? rawReceiver(setup, inFlight, ports[0])
                      : awaiting               ? rawReceiver(setup, inFlight, ports[0], true)
                                               : kitReceiver(setup, ports[0]);
            return ok ? 0.0 : -1.0;
        },
        {ports[1], report[0], report[1]}, -1);
    for (int fd : {ports[0], ports[1], report[1]}) ::close(fd);
    double seconds = -1;
    bool got = ::read(report[0], &seconds, sizeof seconds) == sizeof seconds;
    ::close(report[0]);
    bool senderOk = reaped(sender);
    bool receiverOk = reaped(receiver);
    if (!got || !senderOk || !receiverOk || seconds < 0) return std::nullopt;
    return seconds * 1000 / setup.files;
}

int smallFiles(int files, int rounds) {
    Setup setup;
    setup.files = files;
    setup.bytes = kSmallFile;
    setup.source = sourceFile(setup.bytes);
    constexpr size_t kModes = std::size(kInFlight), kCases = std::size(kKinds);
    std::vector<double> ms[kModes][kCases];
    for (int round = 0; round < rounds; ++round) {
        for (size_t m = 0; m < kModes; ++m) {
            // Each round starts with another case, so none always runs first.
            for (size_t k = 0; k < kCases; ++k) {
                size_t i = (k + static_cast<size_t>(round)) % kCases;
                auto sample = runOnce(setup, kKinds[i], kInFlight[m]);
                if (!sample) {
                    std::printf("%s, %d in flight, failed in round %d\n", kNames[i], kInFlight[m],
                                round + 1);
                    ::unlink(setup.source.c_str());
                    return 1;
                }
                ms[m][i].push_back(*sample);
            }
        }
    }
    ::unlink(setup.source.c_str());

    std::printf("%d files of %lld bytes, %d rounds; ms per file, median [min-max]\n", files,
                static_cast<long long>(kSmallFile), rounds);
    std::printf("%-10s %-22s %-22s %-22s %s\n", "in flight", kNames[0], kNames[1], kNames[2],
                "end wait / wait 0");
    for (size_t m = 0; m < kModes; ++m) {
        std::vector<double> ratio;
        for (int round = 0; round < rounds; ++round)
            ratio.push_back(ms[m][0][static_cast<size_t>(round)] /
                            ms[m][1][static_cast<size_t>(round)]);
        std::printf("%-10d %-22s %-22s %-22s %s\n", kInFlight[m],
                    text(spread(ms[m][0]), "%.3f [%.3f-%.3f]").c_str(),
                    text(spread(ms[m][1]), "%.3f [%.3f-%.3f]").c_str(),
                    text(spread(ms[m][2]), "%.3f [%.3f-%.3f]").c_str(),
                    text(spread(ratio), "%.2f [%.2f-%.2f]").c_str());
    }
    std::printf("\nreceivers that end TLS, then wait for the sender's end before they close\n");
    std::printf("%-10s %-22s %-22s %s\n", "in flight", kNames[3], kNames[4], "end wait / wait 0");
    for (size_t m = 0; m < kModes; ++m) {
        std::vector<double> ratio;
        for (int round = 0; round < rounds; ++round)
            ratio.push_back(ms[m][3][static_cast<size_t>(round)] /
                            ms[m][4][static_cast<size_t>(round)]);
        std::printf("%-10d %-22s %-22s %s\n", kInFlight[m],
                    text(spread(ms[m][3]), "%.3f [%.3f-%.3f]").c_str(),
                    text(spread(ms[m][4]), "%.3f [%.3f-%.3f]").c_str(),
                    text(spread(ratio), "%.2f [%.2f-%.2f]").c_str());
    }
    return 0;
}

// ---- held uploads

// This process's resident memory in MiB and its open descriptors.
struct Holding {
    double rssMiB = 0;
    double inUseMiB = 0;  // what the allocator has handed out and not had back
    int descriptors = 0;
};

Holding holding() {
    Holding h;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) h.rssMiB = std::atof(line.c_str() + 6) / 1024;
    struct mallinfo2 heap = mallinfo2();
    h.inUseMiB = static_cast<double>(heap.uordblks + heap.hblkhd) / (1 << 20);
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++h.descriptors;
    return h;
}

// Offers `uploads` files of 1 MiB to receivers in another process that close
// at the size, or that take every byte and stay silent. The sender's
// holdings: before the offers; once every byte has arrived (when the
// receivers close, once every upload settled); and once every upload settled
// after silent receivers were ended.
std::optional<std::array<Holding, 3>> holdingRun(const Setup& setup, bool silent) {
    int uploads = setup.files;
    int ports[2], received[2], sample[2], report[2];
    for (int* p : {ports, received, sample, report})
        if (pipe2(p, O_CLOEXEC) != 0) std::exit(2);

    pid_t sender = fork();
    if (sender == 0) {
        for (int fd : {ports[0], received[0], received[1], sample[1], report[0]}) ::close(fd);
        std::array<Holding, 3> h;
        bool ok = false;
        {
            PayloadTimeouts timeouts;
            timeouts.receiverEnd = 600s;  // only the receivers' end settles them
            PayloadTransfer sender(setup.a, {43400, 43799}, timeouts);
            InFlight settled(uploads);
            std::mutex lock;
            std::condition_variable progressed;
            int64_t sent = 0;
            auto onProgress = [&](int64_t n) {
                std::lock_guard guard(lock);
                sent += n;
                progressed.notify_all();
            };
            h[0] = holding();
            for (int i = 0; i < uploads; ++i) {
                int fd = ::open(setup.source.c_str(), O_RDONLY | O_CLOEXEC);
                uint16_t port =
                    sender.offer(setup.b.certificateDER(), fd, setup.bytes, onProgress,
                                 [&](Result<void> done) { settled.leave(done.has_value()); });
                if (!writePort(ports[1], port)) _exit(3);
            }
            if (silent) {
                char go;
                if (::read(sample[0], &go, 1) != 1) _exit(3);
                std::unique_lock wait(lock);
                progressed.wait(wait, [&] { return sent == int64_t(uploads) * setup.bytes; });
            } else {
                ok = settled.waitFor(uploads, 60s);
            }
            // The last completions have run on their loops.
            std::this_thread::sleep_for(200ms);
            h[1] = holding();
            if (::write(report[1], h.data(), 2 * sizeof h[0]) != 2 * sizeof h[0]) _exit(4);
            if (silent) ok = settled.waitFor(uploads, 60s);
            std::this_thread::sleep_for(200ms);
            h[2] = holding();
        }
        if (::write(report[1], &h[2], sizeof h[2]) != sizeof h[2]) _exit(4);
        _exit(ok ? 0 : 5);
    }
    pid_t receiver = fork();
    if (receiver == 0) {
        for (int fd : {ports[1], received[0], sample[0], sample[1], report[0], report[1]})
            ::close(fd);
        PayloadTransfer receiver(setup.b, {43800, 43999});
        int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        std::atomic<int> full{0};
        std::vector<std::unique_ptr<std::atomic<int64_t>>> counts;
        for (uint16_t port; counts.size() < size_t(uploads) && readPort(ports[0], port);) {
            if (!silent) {
                counts.push_back(nullptr);
                receiver.receive("127.0.0.1", port, setup.bytes, setup.a.certificateDER(), out,
                                 nullptr, [](Result<void>) {});
                continue;
            }
            // A stream fetch takes every byte and waits for the sender's end.
            counts.push_back(std::make_unique<std::atomic<int64_t>>(0));
            auto* count = counts.back().get();
            receiver.stream(
                "127.0.0.1", port, setup.a.certificateDER(),
                [&, count](std::span<const uint8_t> bytes) -> std::optional<ProtocolError> {
                    if ((*count += static_cast<int64_t>(bytes.size())) == setup.bytes &&
                        ++full == uploads) {
                        char done = 1;
                        if (::write(received[1], &done, 1) != 1) _exit(3);
                    }
                    return std::nullopt;
                },
                [](Result<void>) {});
        }
        for (;;) ::pause();  // until killed: its connections then end
    }
    for (int fd : {ports[0], ports[1], received[1], sample[0], report[1]}) ::close(fd);
    bool sampled = true;
    if (silent) {
        // Every receiver has every byte: the sender looks at what it holds.
        char done = 0, go = 1;
        sampled = ::read(received[0], &done, 1) == 1 && ::write(sample[1], &go, 1) == 1;
    }
    std::array<Holding, 3> h;
    sampled = sampled && ::read(report[0], h.data(), 2 * sizeof h[0]) == 2 * sizeof h[0];
    // The receivers go; silent ones' end settles the uploads.
    ::kill(receiver, SIGKILL);
    ::waitpid(receiver, nullptr, 0);
    sampled = sampled && ::read(report[0], &h[2], sizeof h[2]) == sizeof h[2];
    sampled = reaped(sender) && sampled;
    for (int fd : {received[0], sample[1], report[0]}) ::close(fd);
    if (!sampled) return std::nullopt;
    return h;
}

int heldUploads(int uploads) {
    Setup setup;
    setup.files = uploads;
    setup.bytes = kHeldFile;
    setup.source = sourceFile(setup.bytes);
    auto closing = holdingRun(setup, false);
    auto silent = holdingRun(setup, true);
    ::unlink(setup.source.c_str());
    if (!closing || !silent) {
        std::printf("the uploads did not all end as sent\n");
        return 1;
    }
    std::printf("%d uploads of %lld bytes; what the sender holds\n", uploads,
                static_cast<long long>(kHeldFile));
    std::printf("%-44s %12s %12s %12s\n", "", "resident MiB", "in use MiB", "descriptors");
    auto row = [](const char* when, const Holding& h) {
        std::printf("%-44s %12.1f %12.1f %12d\n", when, h.rssMiB, h.inUseMiB, h.descriptors);
    };
    row("before the offers", (*closing)[0]);
    row("receivers close at the size: all settled", (*closing)[1]);
    row("receivers stay silent: all bytes arrived", (*silent)[1]);
    row("receivers stay silent: after they left", (*silent)[2]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Writes to a receiver that has gone fail instead of ending the process.
    ::signal(SIGPIPE, SIG_IGN);
    if (argc > 1 && std::string(argv[1]) == "--held") {
        int uploads = argc > 2 ? std::atoi(argv[2]) : 300;
        if (uploads <= 0) {
            std::fprintf(stderr, "usage: payload_files_bench --held [UPLOADS]\n");
            return 2;
        }
        return heldUploads(uploads);
    }
    int files = argc > 1 ? std::atoi(argv[1]) : 300;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (files <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: payload_files_bench [FILES] [ROUNDS] | --held [UPLOADS]\n");
        return 2;
    }
    return smallFiles(files, rounds);
}

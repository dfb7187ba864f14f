// Sends a payload between two payload services over loopback TLS and sets it
// against three baselines in the same run:
//   - a naive raw TLS pipe: blocking OpenSSL, 256 KiB writes, one TLS record
//     per system call;
//   - a buffered raw TLS pipe: the same with a 256 KiB buffer under OpenSSL
//     on each end, so one system call carries many records;
//   - plain TCP with 256 KiB reads and writes.
// All use the same certificates and the cipher OpenSSL picks for them. Every
// sender reads the same file (from the page cache) and every receiver writes
// to /dev/null and syncs it at the end, so all cases do the same file work
// as the product. The
// sender and the receiver of every case are separate child processes, so
// each end's CPU time and peak RSS are its own. The cases take turns, round
// after round, so a busy machine slows them alike; each figure is the median
// of the rounds, with the lowest and highest in brackets.
//
//   payload_bench [MiB] [rounds]     (default 1024 MiB, 5 rounds)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "PontilKit/link/PayloadTransfer.h"
#include "bench/payload/PayloadBenchSupport.h"

using namespace pontil;
using namespace pontil::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kWrite = 256 * 1024;

// What one end reports to the parent.
struct EndReport {
    double seconds = 0;
    double cpuSeconds = 0;
    bool ok = false;
};

// One round of one case.
struct Sample {
    double mbPerSecond = 0;
    double senderCpuPerGiB = 0;
    double receiverCpuPerGiB = 0;
    double senderRssMiB = 0;
    double receiverRssMiB = 0;
};

double cpuNow() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Times `body` on this end, CPU of all its threads included.
template <typename Body>
EndReport timed(Body body) {
    double cpu0 = cpuNow();
    auto t0 = Clock::now();
    bool ok = body();
    return {std::chrono::duration<double>(Clock::now() - t0).count(), cpuNow() - cpu0, ok};
}

// Made in the parent and inherited by every child.
struct Setup : BenchCertificates {
    int64_t bytes = 0;
    std::string source;  // a real file of `bytes`, read from the page cache
};

// Two connected loopback TCP sockets.
std::pair<int, int> tcpPair() {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::exit(2);
    int server = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    return {server, client};
}

// ---- the product

EndReport payloadSender(const Setup& setup, int, int portOut) {
    PayloadTransfer sender(setup.a, {41000, 41099});
    int in = ::open(setup.source.c_str(), O_RDONLY);
    return timed([&] {
        std::promise<bool> sent;
        uint16_t port = sender.offer(setup.b.certificateDER(), in, setup.bytes, nullptr,
                                     [&](Result<void> e) { sent.set_value(e.has_value()); });
        if (::write(portOut, &port, sizeof port) != sizeof port) return false;
        return sent.get_future().get();
    });
}

EndReport payloadReceiver(const Setup& setup, int, int portIn) {
    PayloadTransfer receiver(setup.b, {41100, 41199});
    int out = ::open("/dev/null", O_WRONLY);
    uint16_t port = 0;
    if (::read(portIn, &port, sizeof port) != sizeof port) return {};
    return timed([&] {
        std::promise<bool> received;
        receiver.receive("127.0.0.1", port, setup.bytes, setup.a.certificateDER(), out, nullptr,
                         [&](Result<void> e) { received.set_value(e.has_value()); });
        return received.get_future().get();
    });
}

// Reads the next chunk of the source file, as the product's sender does.
int64_t readSource(int fd, std::vector<char>& chunk, int64_t left) {
    auto want = static_cast<size_t>(std::min<int64_t>(left, kWrite));
    ssize_t n = ::read(fd, chunk.data(), want);
    return n > 0 ? n : -1;
}

// ---- raw TLS pipes

SSL* rawSession(const SSL_METHOD* method, const DeviceCertificate& c, int fd, bool buffered) {
    SSL* ssl = SSL_new(rawContext(method, c));
    if (!buffered) {
        SSL_set_fd(ssl, fd);
        return ssl;
    }
    BIO* buffer = BIO_new(BIO_f_buffer());
    BIO_set_buffer_size(buffer, kWrite);
    BIO_push(buffer, BIO_new_socket(fd, BIO_NOCLOSE));
    SSL_set_bio(ssl, buffer, buffer);
    return ssl;
}

EndReport rawTlsSender(const Setup& setup, int fd, bool buffered) {
    SSL* ssl = rawSession(TLS_server_method(), setup.a, fd, buffered);
    std::vector<char> chunk(kWrite, 0);
    int in = ::open(setup.source.c_str(), O_RDONLY);
    return timed([&] {
        if (SSL_accept(ssl) != 1) return false;
        for (int64_t left = setup.bytes; left > 0;) {
            int n = static_cast<int>(readSource(in, chunk, left));
            if (n < 0 || SSL_write(ssl, chunk.data(), n) != n) return false;
            left -= n;
        }
        SSL_shutdown(ssl);
        BIO_flush(SSL_get_wbio(ssl));
        ::shutdown(fd, SHUT_WR);
        return true;
    });
}

EndReport rawTlsReceiver(const Setup& setup, int fd, bool buffered) {
    SSL* ssl = rawSession(TLS_client_method(), setup.b, fd, buffered);
    std::vector<char> buffer(kWrite);
    int devNull = ::open("/dev/null", O_WRONLY);
    return timed([&] {
        if (SSL_connect(ssl) != 1) return false;
        int64_t got = 0;
        for (int n; (n = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()))) > 0;) {
            got += n;
            if (::write(devNull, buffer.data(), static_cast<size_t>(n)) != n) return false;
        }
        ::fsync(devNull);
        return got == setup.bytes;
    });
}

// ---- plain TCP

EndReport tcpSender(const Setup& setup, int fd, int) {
    std::vector<char> chunk(kWrite, 0);
    int in = ::open(setup.source.c_str(), O_RDONLY);
    return timed([&] {
        for (int64_t left = setup.bytes; left > 0;) {
            int64_t got = readSource(in, chunk, left);
            if (got < 0) return false;
            for (int64_t sent = 0; sent < got;) {
                ssize_t n = ::write(fd, chunk.data() + sent, static_cast<size_t>(got - sent));
                if (n <= 0) return false;
                sent += n;
            }
            left -= got;
        }
        ::shutdown(fd, SHUT_WR);
        return true;
    });
}

EndReport tcpReceiver(const Setup& setup, int fd, int) {
    std::vector<char> buffer(kWrite);
    int devNull = ::open("/dev/null", O_WRONLY);
    return timed([&] {
        int64_t got = 0;
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
            got += n;
            if (::write(devNull, buffer.data(), static_cast<size_t>(n)) != n) return false;
        }
        ::fsync(devNull);
        return got == setup.bytes;
    });
}

// ---- running the ends

using End = EndReport (*)(const Setup&, int socket, int extra);

struct Case {
    const char* name;
    End sender;
    End receiver;
    bool product;  // the ends meet through the payload services, not a socket pair
    int extra;     // for the raw pipes: buffered or not
};

// Runs `end` in a child process; its report comes back through a pipe.
struct Child {
    pid_t pid = -1;
    int report = -1;
};

Child spawn(const Setup& setup, End end, int socket, int extra, std::vector<int> closeInChild) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(2);
    pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        for (int fd : closeInChild) ::close(fd);
        EndReport r = end(setup, socket, extra);
        if (::write(fds[1], &r, sizeof r) != sizeof r) _exit(4);
        _exit(r.ok ? 0 : 5);
    }
    ::close(fds[1]);
    return {pid, fds[0]};
}

// The report and peak RSS in MiB, or nothing when the end failed.
std::optional<std::pair<EndReport, double>> collect(Child child) {
    EndReport r{};
    bool got = ::read(child.report, &r, sizeof r) == sizeof r;
    ::close(child.report);
    int status = 0;
    rusage usage{};
    wait4(child.pid, &status, 0, &usage);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return std::pair(r, static_cast<double>(usage.ru_maxrss) / 1024.0);
}

std::optional<Sample> runOnce(const Setup& setup, const Case& c) {
    Child sender, receiver;
    if (c.product) {
        int port[2];
        if (pipe(port) != 0) std::exit(2);
        sender = spawn(setup, c.sender, -1, port[1], {port[0]});
        receiver = spawn(setup, c.receiver, -1, port[0], {port[1]});
        ::close(port[0]);
        ::close(port[1]);
    } else {
        auto [s, r] = tcpPair();
        sender = spawn(setup, c.sender, s, c.extra, {r});
        receiver = spawn(setup, c.receiver, r, c.extra, {s});
        ::close(s);
        ::close(r);
    }
    auto sent = collect(sender);
    auto received = collect(receiver);
    if (!sent || !received) return std::nullopt;
    double gib = static_cast<double>(setup.bytes) / (1 << 30);
    return Sample{static_cast<double>(setup.bytes) / 1e6 / received->first.seconds,
                  sent->first.cpuSeconds / gib, received->first.cpuSeconds / gib, sent->second,
                  received->second};
}

template <typename Field>
Spread spreadOf(const std::vector<Sample>& samples, Field field) {
    std::vector<double> values;
    for (const auto& s : samples) values.push_back(field(s));
    return spread(values);
}

}  // namespace

int main(int argc, char** argv) {
    int64_t mib = argc > 1 ? std::atoll(argv[1]) : 1024;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (mib <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: payload_bench [MiB] [rounds]\n");
        return 2;
    }
    Setup setup;
    setup.bytes = mib << 20;
    setup.source = sourceFile(setup.bytes);

    const Case cases[] = {
        {"pontil payload", payloadSender, payloadReceiver, true, 0},
        {"raw TLS naive", [](const Setup& s, int fd, int) { return rawTlsSender(s, fd, false); },
         [](const Setup& s, int fd, int) { return rawTlsReceiver(s, fd, false); }, false, 0},
        {"raw TLS buffered", [](const Setup& s, int fd, int) { return rawTlsSender(s, fd, true); },
         [](const Setup& s, int fd, int) { return rawTlsReceiver(s, fd, true); }, false, 0},
        {"plain TCP", tcpSender, tcpReceiver, false, 0},
    };
    constexpr size_t kCases = std::size(cases);
    std::vector<Sample> samples[kCases];
    for (int round = 0; round < rounds; ++round) {
        // Each round starts with another case, so none always runs first.
        for (size_t k = 0; k < kCases; ++k) {
            size_t i = (k + static_cast<size_t>(round)) % kCases;
            auto sample = runOnce(setup, cases[i]);
            if (!sample) {
                std::printf("%s failed in round %d\n", cases[i].name, round + 1);
                ::unlink(setup.source.c_str());
                return 1;
            }
            samples[i].push_back(*sample);
        }
    }
    ::unlink(setup.source.c_str());

    std::printf("%lld MiB, %d rounds; median [min-max]; MB = 10^6 bytes\n",
                static_cast<long long>(mib), rounds);
    std::printf("%-17s %-22s %-20s %-20s %s\n", "case", "MB/s", "CPU s/GiB sender",
                "CPU s/GiB receiver", "peak RSS MiB snd/rcv");
    for (size_t i = 0; i < kCases; ++i) {
        const auto& s = samples[i];
        auto rate = spreadOf(s, [](const Sample& x) { return x.mbPerSecond; });
        auto cpuS = spreadOf(s, [](const Sample& x) { return x.senderCpuPerGiB; });
        auto cpuR = spreadOf(s, [](const Sample& x) { return x.receiverCpuPerGiB; });
        auto rssS = spreadOf(s, [](const Sample& x) { return x.senderRssMiB; });
        auto rssR = spreadOf(s, [](const Sample& x) { return x.receiverRssMiB; });
        std::printf("%-17s %-22s %-20s %-20s %.1f / %.1f\n", cases[i].name,
                    text(rate, "%.0f [%.0f-%.0f]").c_str(), text(cpuS, "%.2f [%.2f-%.2f]").c_str(),
                    text(cpuR, "%.2f [%.2f-%.2f]").c_str(), rssS.max, rssR.max);
    }
    // Ratios of the product to the buffered pipe, per round (the two ran
    // close together), then their median.
    std::vector<double> rateRatio, cpuRatio;
    for (int round = 0; round < rounds; ++round) {
        const Sample& p = samples[0][static_cast<size_t>(round)];
        const Sample& b = samples[2][static_cast<size_t>(round)];
        rateRatio.push_back(p.mbPerSecond / b.mbPerSecond);
        cpuRatio.push_back((p.senderCpuPerGiB + p.receiverCpuPerGiB) /
                           (b.senderCpuPerGiB + b.receiverCpuPerGiB));
    }
    std::printf("pontil / buffered raw TLS: throughput %s, CPU per GiB (both ends) %s\n",
                text(spread(rateRatio), "%.2f [%.2f-%.2f]").c_str(),
                text(spread(cpuRatio), "%.2f [%.2f-%.2f]").c_str());
    return 0;
}

// Sends 1 GiB between two payload services over loopback TLS and measures it
// against two baselines in the same run: a raw TLS pipe with the same OpenSSL,
// certificates and 256 KiB writes but no framing, and plain TCP. Each case
// runs in its own child process so that its peak RSS is its own.
//
//   payload_bench [MiB]     (default 1024)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "PontilKit/PayloadTransfer.h"

using namespace pontil;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kWrite = 256 * 1024;

struct Measurement {
    double seconds = 0;
    double cpuSeconds = 0;
    bool ok = false;
};

double cpuNow() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A real file, written before the clock starts, so that it is read from the
// page cache like any recently used file.
std::string sourceFile(int64_t bytes) {
    char path[] = "/tmp/pontil-bench-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) std::exit(2);
    std::vector<char> block(kWrite, 'p');
    for (int64_t left = bytes; left > 0;) {
        auto n = static_cast<size_t>(std::min<int64_t>(left, kWrite));
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) std::exit(2);
        left -= static_cast<int64_t>(n);
    }
    ::close(fd);
    return path;
}

// When the certificates were made: any fixed instant will do.
constexpr std::chrono::sys_seconds kMadeAt{std::chrono::seconds(1'700'000'000)};

Measurement pontilPayload(int64_t bytes) {
    auto a = DeviceCertificate::generate("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", kMadeAt);
    auto b = DeviceCertificate::generate("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", kMadeAt);
    PayloadTransfer sender(a, {41000, 41099});
    PayloadTransfer receiver(b, {41100, 41199});
    std::string source = sourceFile(bytes);
    int in = ::open(source.c_str(), O_RDONLY);
    int out = ::open("/dev/null", O_WRONLY);
    std::promise<bool> sent, received;
    double cpu0 = cpuNow();
    auto t0 = Clock::now();
    uint16_t port = sender.offer(b.certificateDER(), in, nullptr,
                                 [&](Result<void> e) { sent.set_value(e.has_value()); });
    receiver.receive("127.0.0.1", port, bytes, a.certificateDER(), out, nullptr,
                     [&](Result<void> e) { received.set_value(e.has_value()); });
    bool ok = received.get_future().get() && sent.get_future().get();
    Measurement r{std::chrono::duration<double>(Clock::now() - t0).count(), cpuNow() - cpu0, ok};
    ::unlink(source.c_str());
    return r;
}

SSL_CTX* rawContext(const SSL_METHOD* method, const DeviceCertificate& c) {
    SSL_CTX* ctx = SSL_CTX_new(method);
    SSL_CTX_use_certificate(ctx, c.tlsCertificate());
    SSL_CTX_use_PrivateKey(ctx, c.tlsPrivateKey());
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                       [](int, X509_STORE_CTX*) { return 1; });
    return ctx;
}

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

Measurement rawTls(int64_t bytes) {
    auto a = DeviceCertificate::generate("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", kMadeAt);
    auto b = DeviceCertificate::generate("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", kMadeAt);
    SSL_CTX* serverCtx = rawContext(TLS_server_method(), a);
    SSL_CTX* clientCtx = rawContext(TLS_client_method(), b);
    auto [s, c] = tcpPair();
    double cpu0 = cpuNow();
    auto t0 = Clock::now();
    std::thread writer([&, s = s] {
        SSL* ssl = SSL_new(serverCtx);
        SSL_set_fd(ssl, s);
        if (SSL_accept(ssl) != 1) std::exit(3);
        std::vector<char> chunk(kWrite, 0);
        for (int64_t left = bytes; left > 0;) {
            int n = static_cast<int>(std::min<int64_t>(left, kWrite));
            if (SSL_write(ssl, chunk.data(), n) != n) std::exit(3);
            left -= n;
        }
        SSL_shutdown(ssl);
        SSL_free(ssl);
        ::close(s);
    });
    SSL* ssl = SSL_new(clientCtx);
    SSL_set_fd(ssl, c);
    if (SSL_connect(ssl) != 1) std::exit(3);
    std::vector<char> buffer(kWrite);
    int64_t got = 0;
    int devNull = ::open("/dev/null", O_WRONLY);
    for (int n; (n = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()))) > 0;) {
        got += n;
        if (::write(devNull, buffer.data(), static_cast<size_t>(n)) != n) std::exit(3);
    }
    writer.join();
    Measurement r{std::chrono::duration<double>(Clock::now() - t0).count(), cpuNow() - cpu0,
                  got == bytes};
    SSL_free(ssl);
    return r;
}

Measurement plainTcp(int64_t bytes) {
    auto [s, c] = tcpPair();
    double cpu0 = cpuNow();
    auto t0 = Clock::now();
    std::thread writer([&, s = s] {
        std::vector<char> chunk(kWrite, 0);
        for (int64_t left = bytes; left > 0;) {
            ssize_t n =
                ::write(s, chunk.data(), static_cast<size_t>(std::min<int64_t>(left, kWrite)));
            if (n <= 0) std::exit(3);
            left -= n;
        }
        ::close(s);
    });
    std::vector<char> buffer(kWrite);
    int64_t got = 0;
    int devNull = ::open("/dev/null", O_WRONLY);
    for (ssize_t n; (n = ::read(c, buffer.data(), buffer.size())) > 0;) {
        got += n;
        if (::write(devNull, buffer.data(), static_cast<size_t>(n)) != n) std::exit(3);
    }
    writer.join();
    return {std::chrono::duration<double>(Clock::now() - t0).count(), cpuNow() - cpu0,
            got == bytes};
}

}  // namespace

int main(int argc, char** argv) {
    int64_t mib = argc > 1 ? std::atoll(argv[1]) : 1024;
    int64_t bytes = mib << 20;
    struct Case {
        const char* name;
        Measurement (*run)(int64_t);
    };
    const Case cases[] = {
        {"pontil payload", pontilPayload}, {"raw TLS pipe", rawTls}, {"plain TCP", plainTcp}};
    std::printf("%-16s %10s %14s %12s\n", "case", "MB/s", "CPU s per GiB", "peak RSS MiB");
    double rates[3] = {0, 0, 0};
    int i = 0;
    for (const auto& c : cases) {
        int fds[2];
        if (pipe(fds) != 0) return 2;
        pid_t child = fork();
        if (child == 0) {
            ::close(fds[0]);
            Measurement r = c.run(bytes);
            if (::write(fds[1], &r, sizeof r) != sizeof r) _exit(4);
            _exit(r.ok ? 0 : 5);
        }
        ::close(fds[1]);
        Measurement r{};
        bool got = ::read(fds[0], &r, sizeof r) == sizeof r;
        ::close(fds[0]);
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("%-16s failed (status %d)\n", c.name, status);
            return 1;
        }
        rates[i] = static_cast<double>(bytes) / 1e6 / r.seconds;
        std::printf("%-16s %10.0f %14.2f %12.1f\n", c.name, rates[i],
                    r.cpuSeconds / (static_cast<double>(bytes) / (1 << 30)),
                    static_cast<double>(usage.ru_maxrss) / 1024.0);
        ++i;
    }
    std::printf("pontil / raw TLS: %.0f %%\n", 100.0 * rates[0] / rates[1]);
    return 0;
}

#pragma once
// Shared by the payload benchmarks: the two ends' certificates, a source
// file, and the figures of the rounds.

#include <fcntl.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PontilKit/link/DeviceCertificate.h"

namespace pontil::bench {

// When the certificates were made: any fixed instant will do.
inline constexpr std::chrono::sys_seconds kMadeAt{std::chrono::seconds(1'700'000'000)};

// Slow to make: made once in the parent, before any thread exists, and
// inherited by every child.
struct BenchCertificates {
    DeviceCertificate a = DeviceCertificate::generate("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", kMadeAt);
    DeviceCertificate b = DeviceCertificate::generate("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", kMadeAt);
};

// A TLS context with the certificate's identity that takes any peer
// certificate: the benchmarks measure the transport, not the trust check.
inline SSL_CTX* rawContext(const SSL_METHOD* method, const DeviceCertificate& c) {
    SSL_CTX* ctx = SSL_CTX_new(method);
    SSL_CTX_use_certificate(ctx, c.tlsCertificate());
    SSL_CTX_use_PrivateKey(ctx, c.tlsPrivateKey());
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                       [](int, X509_STORE_CTX*) { return 1; });
    return ctx;
}

// A real file of `bytes` under /tmp, for the senders to read from the page
// cache; the caller removes it. Ends the program when it cannot be written.
inline std::string sourceFile(int64_t bytes) {
    constexpr int64_t kBlock = 256 * 1024;
    char path[] = "/tmp/pontil-bench-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) std::exit(2);
    std::vector<char> block(kBlock, 'p');
    for (int64_t left = bytes; left > 0;) {
        auto n = static_cast<size_t>(std::min(left, kBlock));
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) std::exit(2);
        left -= static_cast<int64_t>(n);
    }
    ::close(fd);
    return path;
}

struct Spread {
    double median, min, max;
};

inline Spread spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

// The three figures through a printf format that takes them in that order.
inline std::string text(Spread s, const char* format) {
    char out[64];
    std::snprintf(out, sizeof out, format, s.median, s.min, s.max);
    return out;
}

}  // namespace pontil::bench

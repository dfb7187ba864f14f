#pragma once
// Shared by the payload tests: certificates, port ranges, temporary folders
// and a way to wait for a completion that runs on a payload thread.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>

#include "PontilKit/PayloadTransfer.h"
#include "tests/kit/IdentityTestSupport.h"

namespace pontil::testing {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Certificates are slow to make: one set for the whole program.
struct Certificates {
    DeviceCertificate a = DeviceCertificate::generate("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 1.7e9);
    DeviceCertificate b = DeviceCertificate::generate("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", 1.7e9);
    DeviceCertificate stranger =
        DeviceCertificate::generate("cccccccccccccccccccccccccccccccc", 1.7e9);
};
inline const Certificates& certs() {
    static const Certificates* c = new Certificates();
    return *c;
}

// A private port range per transfer, so parallel test programs rarely meet;
// when they do, offers simply move on to the next port. Below the kernel's
// ephemeral ports (32768 and up), which every loopback connection of every
// test takes from, and which a test that holds a whole range cannot bind.
inline PortRange someRange() {
    static std::mt19937 rng(std::random_device{}());
    uint16_t base = static_cast<uint16_t>(10000 + (rng() % 2270) * 10);
    return {base, static_cast<uint16_t>(base + 9)};
}

// Long enough for a separate program to start and connect on a loaded machine.
inline PayloadTimeouts patient() {
    PayloadTimeouts t;
    t.offer = 20s;
    t.connect = 10s;
    t.idle = 20s;
    return t;
}

inline PayloadTimeouts quick() {
    PayloadTimeouts t;
    t.offer = 1500ms;
    t.connect = 2s;
    t.idle = 1000ms;
    return t;
}

// Waits for a completion called on a payload thread.
struct Outcome {
    std::promise<std::optional<ProtocolError>> promise;
    std::future<std::optional<ProtocolError>> future = promise.get_future();
    PayloadTransfer::Completion completion() {
        auto p = std::make_shared<std::promise<std::optional<ProtocolError>>>(std::move(promise));
        return [p](std::optional<ProtocolError> e) { p->set_value(std::move(e)); };
    }
    // "" for success, else the error text.
    std::string get() {
        if (future.wait_for(30s) != std::future_status::ready) return "<no outcome>";
        auto e = future.get();
        return e ? e->description() : "";
    }
};

using TempDir = pontil::test::TempFolder;

inline std::string sha256Of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::vector<char> buf(1 << 20);
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(in.gcount()));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return std::string(reinterpret_cast<char*>(digest), length);
}

inline void writeRandomFile(const fs::path& path, int64_t size, unsigned seed) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 rng(seed);
    std::vector<uint64_t> block(8192);
    for (int64_t left = size; left > 0;) {
        for (auto& w : block) w = rng();
        auto n = std::min<int64_t>(left, static_cast<int64_t>(block.size() * 8));
        out.write(reinterpret_cast<const char*>(block.data()), n);
        left -= n;
    }
}

inline int openRead(const fs::path& p) {
    return ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
}
inline int openWrite(const fs::path& p) {
    return ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

}  // namespace pontil::testing

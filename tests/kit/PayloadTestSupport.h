#pragma once
// Shared by the payload tests: certificates, port ranges, temporary folders
// and a way to wait for a completion that runs on a payload thread.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "PontilKit/link/PayloadTransfer.h"
#include "tests/kit/IdentityTestSupport.h"

namespace pontil::kit_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// When the test certificates were made: any fixed instant will do.
inline constexpr std::chrono::sys_seconds kMadeAt{std::chrono::seconds(1'700'000'000)};

// Certificates are slow to make: one set for the whole program.
struct Certificates {
    DeviceCertificate a = DeviceCertificate::generate("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", kMadeAt);
    DeviceCertificate b = DeviceCertificate::generate("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", kMadeAt);
    DeviceCertificate stranger =
        DeviceCertificate::generate("cccccccccccccccccccccccccccccccc", kMadeAt);
};
inline const Certificates& certs() {
    static const Certificates* c = new Certificates();
    return *c;
}

// Test port ranges lie below the kernel's ephemeral range, so no outgoing
// connection of a parallel test takes their ports as its source port: from
// 10000 up to 31999 or the ephemeral range's start, whichever comes first.
inline std::pair<uint16_t, uint16_t> testPortSpan() {
    uint32_t ephemeralLow = 32768;
    if (std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range"); in) in >> ephemeralLow;
    uint32_t upper = std::min<uint32_t>(31999, ephemeralLow - 1);
    if (upper < 10000 + 1000) upper = 31999;  // an odd system: keep a usable span
    return {10000, static_cast<uint16_t>(upper)};
}

// A private port range per transfer. Test programs run side by side, and a
// test that holds every port of its range (or checks that all are free)
// fails when another program drew the same range; so each range is claimed
// with a lock on a file named after it, held until the program ends (the
// kernel lets go of it however the program ends). A program that somehow
// finds no free range in many draws takes an unclaimed one: offers then
// simply move on to the next port, as they would anyway.
inline PortRange someRange() {
    static std::mt19937 rng(std::random_device{}());
    static std::mutex lock;
    std::lock_guard guard(lock);
    auto [lower, upper] = testPortSpan();
    uint32_t slots = (uint32_t(upper) - lower + 1) / 10;
    auto rangeAt = [first = lower](uint32_t slot) {
        auto base = static_cast<uint16_t>(first + slot * 10);
        return PortRange{base, static_cast<uint16_t>(base + 9)};
    };
    static const fs::path claims = [] {
        auto folder = fs::temp_directory_path() / "pontil-test-port-ranges";
        std::error_code ignored;
        fs::create_directories(folder, ignored);
        return folder;
    }();
    for (int draw = 0; draw < 500; ++draw) {
        PortRange range = rangeAt(rng() % slots);
        int fd = ::open((claims / std::to_string(range.lower)).c_str(),
                        O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) break;  // no place for claims: unclaimed ranges it is
        // A lock is per open file, so the program's own earlier claims count
        // as taken too. The descriptor stays open for the rest of the program.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return range;
        ::close(fd);
    }
    return rangeAt(rng() % slots);
}

// Listens on `port` of every address, as a transfer would; -1 when the port
// is taken. With address reuse, like the transfers themselves: a connection
// of an earlier test in TIME_WAIT does not hold the port.
inline int holdPort(uint16_t port) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 1) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Runs `step` every `every` on a thread of its own until stop() or the
// object's end: a peer asking again and again.
class Repeating {
  public:
    Repeating(std::function<void()> step, std::chrono::milliseconds every)
        : thread_([this, step = std::move(step), every] {
              while (!stopped_) {
                  step();
                  std::this_thread::sleep_for(every);
              }
          }) {}
    ~Repeating() { stop(); }
    Repeating(const Repeating&) = delete;
    Repeating& operator=(const Repeating&) = delete;
    // Returns once the last step has run.
    void stop() {
        stopped_ = true;
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::atomic<bool> stopped_{false};
    std::thread thread_;
};

// How many ports of `range` something listens on now (the range is the
// test's own, so what holds one is the offer under test).
inline int portsTaken(const PortRange& range) {
    int taken = 0;
    for (uint32_t port = range.lower; port <= range.upper; ++port) {
        int s = holdPort(static_cast<uint16_t>(port));
        if (s < 0)
            ++taken;
        else
            ::close(s);
    }
    return taken;
}

// Whether `port` can be listened on; a parallel test program may hold it for
// a moment, so this asks again until the deadline.
inline bool portFree(uint16_t port, std::chrono::milliseconds patience = 10s) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        int s = holdPort(port);
        if (s >= 0) {
            ::close(s);
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// Long enough for a separate program to start and connect on a loaded machine.
inline PayloadTimeouts patient() {
    PayloadTimeouts t;
    t.offer = 20s;
    t.connect = 10s;
    t.idle = 20s;
    return t;
}

// For tests of a time-out itself: short, so the test need not wait long.
// Anything else uses patient(), as a loaded machine may take a second or
// more to connect and finish a handshake.
inline PayloadTimeouts quick() {
    PayloadTimeouts t;
    t.offer = 1500ms;
    t.connect = 2s;
    t.idle = 1000ms;
    return t;
}

// For tests of what an offer reports when its time is up that still need a
// peer to arrive first: room for that peer on a loaded machine, yet short
// enough to wait out.
inline PayloadTimeouts offerEndsSoon() {
    PayloadTimeouts t = patient();
    t.offer = 5s;
    return t;
}

// For offers to receivers that never end the connection first: the
// sender's wait for that end is short.
inline PayloadTimeouts receiverEndsSoon() {
    PayloadTimeouts t = patient();
    t.receiverEnd = 1s;
    return t;
}

// Waits for a completion called on a payload thread.
struct Outcome {
    std::promise<Result<void>> promise;
    std::future<Result<void>> future = promise.get_future();
    PayloadTransfer::Completion completion() {
        auto p = std::make_shared<std::promise<Result<void>>>(std::move(promise));
        return [p](Result<void> outcome) { p->set_value(std::move(outcome)); };
    }
    // "" for success, else the error text.
    std::string get() {
        if (future.wait_for(30s) != std::future_status::ready) return "<no outcome>";
        auto outcome = future.get();
        if (!outcome) {
            fileError = outcome.error().fileError();
            receiverEnded = outcome.error().receiverEnded();
        }
        return outcome ? "" : outcome.error().description();
    }
    // After get(): the system's number when the error was a local file's.
    std::optional<int> fileError;
    // After get(): whether the receiver ended the connection without keeping
    // every byte.
    bool receiverEnded = false;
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

}  // namespace pontil::kit_test

// Who is at the other end of a loopback connection, as a server asks for
// every connection it accepts: the kit's check (one socket asked of the
// kernel) against the check it replaced, which read this namespace's whole
// procfs TCP tables, in the same run. The tables hold a crowd of idle
// loopback connections, tens of thousands of sockets at the larger sizes.
// The two checks take turns, round after round, so a busy machine slows them
// alike; each figure is the median of the rounds, with the lowest and
// highest in brackets, and the ratio is the former check's time over the
// kit's, round by round. Both must name the same owner, or the bench fails.
//
// As root the bench runs in a network namespace of its own, so its crowd
// takes no ports from the rest of the machine; it ends by itself.
//
//   loopback_owner_bench [rounds] [connections...]
//       (default 9 rounds; 0, 8000 and 30000 connections: about 0, 16,000
//       and 60,000 sockets)
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PontilKit/base/LoopbackOwner.h"
#include "tests/support/LoopbackCrowd.h"

using Clock = std::chrono::steady_clock;

namespace {

// The former check, kept here as the baseline: every row of net/tcp and
// then net/tcp6 is parsed until the row whose local end is the connection's
// peer and whose remote end is the connection's local end.
namespace former {

std::optional<uint32_t> hexWord(std::string_view text) {
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ') ++at;
        size_t end = line.find(' ', at);
        if (end == std::string_view::npos) end = line.size();
        if (end > at) out.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

struct MappedEndpoint {
    std::array<uint32_t, 4> words{};
    uint16_t port = 0;
    bool operator==(const MappedEndpoint&) const = default;
};

std::optional<MappedEndpoint> mappedEndpoint(const sockaddr_storage& address) {
    MappedEndpoint out;
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        out.words = {0, 0, htonl(0xFFFF), v4.sin_addr.s_addr};
        out.port = ntohs(v4.sin_port);
        return out;
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        std::memcpy(out.words.data(), &v6.sin6_addr, sizeof out.words);
        out.port = ntohs(v6.sin6_port);
        return out;
    }
    return std::nullopt;
}

std::optional<MappedEndpoint> rowEndpoint(std::string_view text, bool v6) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto port = hexWord(text.substr(colon + 1));
    if (!port || *port > 0xFFFF) return std::nullopt;
    auto address = text.substr(0, colon);
    MappedEndpoint out;
    out.port = uint16_t(*port);
    if (!v6) {
        auto word = hexWord(address);
        if (!word) return std::nullopt;
        out.words = {0, 0, htonl(0xFFFF), *word};
        return out;
    }
    if (address.size() != 32) return std::nullopt;
    for (size_t i = 0; i < 4; ++i) {
        auto word = hexWord(address.substr(i * 8, 8));
        if (!word) return std::nullopt;
        out.words[i] = *word;
    }
    return out;
}

std::optional<uid_t> connectionOwner(const char* table, bool v6, const MappedEndpoint& local,
                                     const MappedEndpoint& remote) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        auto f = fields(line);
        if (f.size() < 8 || f[3] == "0A" || f[3] == "06") continue;
        auto rowLocal = rowEndpoint(f[1], v6);
        if (!rowLocal || !(*rowLocal == local)) continue;
        auto rowRemote = rowEndpoint(f[2], v6);
        if (!rowRemote || !(*rowRemote == remote)) continue;
        uid_t uid = 0;
        auto [end, error] = std::from_chars(f[7].data(), f[7].data() + f[7].size(), uid);
        if (error != std::errc() || end != f[7].data() + f[7].size()) continue;
        return uid;
    }
    return std::nullopt;
}

std::optional<uid_t> loopbackPeerUid(int fd) {
    sockaddr_storage ours{}, theirs{};
    socklen_t oursLength = sizeof ours, theirsLength = sizeof theirs;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &oursLength) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &theirsLength) != 0)
        return std::nullopt;
    auto local = mappedEndpoint(ours);
    auto remote = mappedEndpoint(theirs);
    if (!local || !remote) return std::nullopt;
    if (auto uid = connectionOwner("/proc/self/net/tcp", false, *remote, *local)) return uid;
    return connectionOwner("/proc/self/net/tcp6", true, *remote, *local);
}

}  // namespace former

// A namespace of the bench's own with its loopback up; false when not root.
bool ownNetworkNamespace() {
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) return false;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (fd >= 0) ::close(fd);
    return up;
}

// Part of the crowd, held by a child process of its own: a process may hold
// only so many descriptors, and root may not be let raise that limit.
class HeldCrowd {
  public:
    static constexpr int kMostPerProcess = 9000;

    explicit HeldCrowd(int connections) {
        int ready[2], hold[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) {
            why_ = "no pipes";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // The bench has no other threads, so the child may do anything.
            // Only its own pipes: an earlier crowd's process ends when the
            // bench closes its end of that process's pipe.
            for (int fd = 3, last = int(::sysconf(_SC_OPEN_MAX)); fd < last; ++fd)
                if (fd != ready[1] && fd != hold[0]) ::close(fd);
            pontil::test::LoopbackCrowd crowd(connections);
            std::string why = crowd.ready() ? "" : crowd.why();
            if (::write(ready[1], why.data(), why.size() + 1) < 0) ::_exit(1);
            char until;
            while (::read(hold[0], &until, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        hold_ = hold[1];
        char text[512] = {};
        ssize_t got = pid_ > 0 ? ::read(ready[0], text, sizeof text - 1) : -1;
        ::close(ready[0]);
        if (got <= 0)
            why_ = "the crowd's process did not start";
        else
            why_ = text;
    }
    ~HeldCrowd() {
        if (hold_ >= 0) ::close(hold_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    HeldCrowd(const HeldCrowd&) = delete;
    HeldCrowd& operator=(const HeldCrowd&) = delete;

    bool ready() const { return why_.empty(); }
    const std::string& why() const { return why_; }

  private:
    pid_t pid_ = -1;
    int hold_ = -1;
    std::string why_;
};

// The connection whose other end is looked up: accepted from a client of
// this process, so both checks must name this process's user.
struct Probe {
    Probe() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&at), size) != 0 ||
            ::listen(listener, 4) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            return;
        client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(client, reinterpret_cast<sockaddr*>(&at), size) != 0) return;
        accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ~Probe() {
        for (int fd : {accepted, client, listener})
            if (fd >= 0) ::close(fd);
    }
    int listener = -1, client = -1, accepted = -1;
};

// Microseconds per check, the probes taken in turn: at least 100 ms and
// one call for each probe; false when a check names another owner than this
// process's user.
template <class Check>
bool timeChecks(Check check, const std::vector<std::unique_ptr<Probe>>& probes,
                double& microseconds) {
    size_t calls = 0;
    auto start = Clock::now();
    auto elapsed = Clock::duration{};
    do {
        if (check(probes[calls % probes.size()]->accepted) != std::optional<uid_t>(::geteuid()))
            return false;
        ++calls;
        elapsed = Clock::now() - start;
    } while (calls < probes.size() || elapsed < std::chrono::milliseconds(100));
    microseconds = std::chrono::duration<double, std::micro>(elapsed).count() / calls;
    return true;
}

constexpr int kProbes = 16;

struct Spread {
    double median, low, high;
};

Spread spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

size_t tableRows() {
    size_t rows = 0;
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        while (std::getline(in, line)) ++rows;
        if (rows > 0) --rows;  // the column heads
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::max(0, std::atoi(argv[i])));
    if (sizes.empty()) sizes = {0, 8000, 30000};
    std::sort(sizes.begin(), sizes.end());

    bool own = ownNetworkNamespace();
    std::printf("%s; %d rounds\n",
                own ? "in a network namespace of its own"
                    : "in this network namespace (not root): other programs' sockets count too",
                rounds);
    std::printf("%-12s %-10s %-24s %-24s %s\n", "connections", "rows", "kit check us",
                "former check us", "former / kit");

    std::vector<std::unique_ptr<HeldCrowd>> crowds;
    int crowded = 0;
    for (int size : sizes) {
        while (crowded < size) {
            int part = std::min(size - crowded, HeldCrowd::kMostPerProcess);
            crowds.push_back(std::make_unique<HeldCrowd>(part));
            if (!crowds.back()->ready()) {
                std::fprintf(stderr, "%s\n", crowds.back()->why().c_str());
                return 1;
            }
            crowded += part;
        }
        // The former check's time depends on where in the table the row
        // sits: probes made at different times sit in different places.
        std::vector<std::unique_ptr<Probe>> probes;
        for (int i = 0; i < kProbes; ++i) {
            probes.push_back(std::make_unique<Probe>());
            if (probes.back()->accepted < 0) {
                std::fprintf(stderr, "no probe connection: %s\n", std::strerror(errno));
                return 1;
            }
        }
        std::vector<double> kit, formerTimes, ratios;
        for (int round = 0; round < rounds; ++round) {
            double kitUs = 0, formerUs = 0;
            bool agreed;
            // Turns: the kit first in even rounds, the former check first in odd.
            if (round % 2 == 0)
                agreed = timeChecks(pontil::loopbackPeerUid, probes, kitUs) &&
                         timeChecks(former::loopbackPeerUid, probes, formerUs);
            else
                agreed = timeChecks(former::loopbackPeerUid, probes, formerUs) &&
                         timeChecks(pontil::loopbackPeerUid, probes, kitUs);
            if (!agreed) {
                std::fprintf(stderr, "a check named another owner than this user\n");
                return 1;
            }
            kit.push_back(kitUs);
            formerTimes.push_back(formerUs);
            ratios.push_back(formerUs / kitUs);
        }
        auto k = spread(kit), f = spread(formerTimes), r = spread(ratios);
        char kitText[64], formerText[64], ratioText[64];
        std::snprintf(kitText, sizeof kitText, "%.1f [%.1f-%.1f]", k.median, k.low, k.high);
        std::snprintf(formerText, sizeof formerText, "%.0f [%.0f-%.0f]", f.median, f.low, f.high);
        std::snprintf(ratioText, sizeof ratioText, "%.0f [%.0f-%.0f]", r.median, r.low, r.high);
        std::printf("%-12d %-10zu %-24s %-24s %s\n", size, tableRows(), kitText, formerText,
                    ratioText);
        std::fflush(stdout);
    }
    return 0;
}

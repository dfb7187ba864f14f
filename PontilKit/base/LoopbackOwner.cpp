#include "PontilKit/base/LoopbackOwner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace pontil {

namespace {

// The kernel writes addresses as the in-memory 32-bit words in hex, so a
// word read back with from_chars equals the same word of the address here.
constexpr std::string_view kListenState = "0A";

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

// How well a listening address catches a connection to 127.0.0.1: the exact
// address beats a wildcard, as the kernel's own lookup prefers it.
enum class Catch { none, wildcard, exact };

Catch catchV4(std::string_view address) {
    auto word = hexWord(address);
    if (!word) return Catch::none;
    if (*word == htonl(INADDR_LOOPBACK)) return Catch::exact;
    if (*word == htonl(INADDR_ANY)) return Catch::wildcard;
    return Catch::none;
}

Catch catchV6(std::string_view address) {
    if (address.size() != 32) return Catch::none;
    std::array<uint32_t, 4> words{};
    for (size_t i = 0; i < 4; ++i) {
        auto word = hexWord(address.substr(i * 8, 8));
        if (!word) return Catch::none;
        words[i] = *word;
    }
    if (words[0] != 0 || words[1] != 0) return Catch::none;
    // ::ffff:127.0.0.1, or :: (a dual-stack listener takes IPv4 too).
    if (words[2] == htonl(0xFFFF) && words[3] == htonl(INADDR_LOOPBACK)) return Catch::exact;
    if (words[2] == 0 && words[3] == 0) return Catch::wildcard;
    return Catch::none;
}

struct Found {
    Catch how = Catch::none;
    uid_t uid = 0;
};

void scan(const char* table, bool v6, uint16_t port, Found& best) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column heads
    while (std::getline(in, line)) {
        auto f = fields(line);
        // sl, local, remote, st, queues, timer, retransmits, uid, ...
        if (f.size() < 8 || f[3] != kListenState) continue;
        auto local = f[1];
        size_t colon = local.find(':');
        if (colon == std::string_view::npos) continue;
        auto listening = hexWord(local.substr(colon + 1));
        if (!listening || *listening != port) continue;
        auto address = local.substr(0, colon);
        Catch how = v6 ? catchV6(address) : catchV4(address);
        if (how <= best.how) continue;
        uid_t uid = 0;
        auto [end, error] = std::from_chars(f[7].data(), f[7].data() + f[7].size(), uid);
        if (error != std::errc() || end != f[7].data() + f[7].size()) continue;
        best = {how, uid};
    }
}

// An address as the 16 bytes of IPv6, IPv4 mapped into it, with its port:
// how both tables' rows and both socket families compare.
struct MappedEndpoint {
    std::array<uint32_t, 4> words{};  // in-memory order, as the tables write them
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

// "ADDRESS:PORT" of a table row.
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

// A socket that has closed and waits out its time keeps no owner (uid 0).
constexpr std::string_view kTimeWaitState = "06";

std::optional<uid_t> connectionOwner(const char* table, bool v6, const MappedEndpoint& local,
                                     const MappedEndpoint& remote) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column heads
    while (std::getline(in, line)) {
        auto f = fields(line);
        // sl, local, remote, st, queues, timer, retransmits, uid, ...
        if (f.size() < 8 || f[3] == kListenState || f[3] == kTimeWaitState) continue;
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

}  // namespace

std::optional<uid_t> loopbackListenerUid(std::uint16_t port) {
    if (port == 0) return std::nullopt;
    Found best;
    scan("/proc/self/net/tcp", false, port, best);
    // An IPv4 listener is the one a connection to 127.0.0.1 reaches.
    if (best.how == Catch::none) scan("/proc/self/net/tcp6", true, port, best);
    if (best.how == Catch::none) return std::nullopt;
    return best.uid;
}

bool loopbackListenerIsOurs(std::uint16_t port) {
    auto uid = loopbackListenerUid(port);
    return uid && *uid == ::geteuid();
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
    // Seen from the other end, the two addresses swap places.
    if (auto uid = connectionOwner("/proc/self/net/tcp", false, *remote, *local)) return uid;
    return connectionOwner("/proc/self/net/tcp6", true, *remote, *local);
}

bool loopbackPeerIsAnotherUsers(int fd) {
    auto uid = loopbackPeerUid(fd);
    return uid && *uid != ::geteuid();
}

}  // namespace pontil

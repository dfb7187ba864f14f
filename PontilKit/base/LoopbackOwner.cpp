#include "PontilKit/base/LoopbackOwner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <charconv>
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

}  // namespace pontil

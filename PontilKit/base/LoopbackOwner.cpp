#include "PontilKit/base/LoopbackOwner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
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

// The kernel's TCP states whose sockets stand for no connection a program
// holds: a listener (found when nothing else is on the peer's port), a
// closed connection waiting out its time (no owner) and a handshake not yet
// accepted.
constexpr uint8_t kTimeWait = 6;
constexpr uint8_t kListen = 10;
constexpr uint8_t kNewSynReceived = 12;

// The loopback interface has this index in every network namespace. A
// lookup on it finds sockets bound to no interface and those bound to lo.
constexpr uint32_t kLoopbackIndex = 1;

// The socket whose local end is `local` and whose peer is `remote`, asked of
// the kernel by its addresses and ports (sock_diag), so the cost does not
// grow with the sockets open on the machine. IPv4 mapped into IPv6 is asked
// for as IPv4: the kernel keeps one table for both, so this also finds an
// IPv6 socket that talks IPv4.
std::optional<uid_t> connectionOwner(const sockaddr_storage& local,
                                     const sockaddr_storage& remote) {
    struct Request {
        nlmsghdr header;
        inet_diag_req_v2 body;
    } request{};
    auto& id = request.body.id;
    auto endpoint = [](const sockaddr_storage& address, __be32* words, __be16& port) {
        if (address.ss_family == AF_INET) {
            const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
            words[0] = v4.sin_addr.s_addr;
            port = v4.sin_port;
            return AF_INET;
        }
        if (address.ss_family != AF_INET6) return AF_UNSPEC;
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        port = v6.sin6_port;
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
            std::memcpy(words, &v6.sin6_addr.s6_addr[12], 4);
            return AF_INET;
        }
        std::memcpy(words, &v6.sin6_addr, 16);
        return AF_INET6;
    };
    int localFamily = endpoint(local, id.idiag_src, id.idiag_sport);
    int remoteFamily = endpoint(remote, id.idiag_dst, id.idiag_dport);
    if (localFamily == AF_UNSPEC || localFamily != remoteFamily) return std::nullopt;
    id.idiag_if = kLoopbackIndex;
    id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    request.body.sdiag_family = uint8_t(localFamily);
    request.body.sdiag_protocol = IPPROTO_TCP;
    request.body.idiag_states = ~0u;
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;

    int channel = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (channel < 0) return std::nullopt;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(channel, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                        sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    // The kernel answers while it takes the request, so the answer, or the
    // error saying there is no such socket, is waiting once sendto returns.
    alignas(nlmsghdr) char answer[8192];
    ssize_t got = -1;
    if (sent == ssize_t(sizeof request)) {
        do {
            got = ::recv(channel, answer, sizeof answer, MSG_DONTWAIT);
        } while (got < 0 && errno == EINTR);
    }
    ::close(channel);
    if (got < ssize_t(NLMSG_LENGTH(sizeof(inet_diag_msg)))) return std::nullopt;
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_seq != 1 ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)) || header->nlmsg_len > size_t(got))
        return std::nullopt;
    inet_diag_msg found;
    std::memcpy(&found, NLMSG_DATA(header), sizeof found);
    if (found.idiag_state == kListen || found.idiag_state == kTimeWait ||
        found.idiag_state == kNewSynReceived)
        return std::nullopt;
    return uid_t(found.idiag_uid);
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
    // Seen from the other end, the two addresses swap places.
    return connectionOwner(theirs, ours);
}

bool loopbackPeerIsAnotherUsers(int fd) {
    auto uid = loopbackPeerUid(fd);
    return uid && *uid != ::geteuid();
}

}  // namespace pontil

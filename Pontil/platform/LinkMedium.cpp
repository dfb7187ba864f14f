#include "Pontil/platform/LinkMedium.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>

namespace pontil {

namespace {

// The address this computer would send from to reach `host`.
std::optional<sockaddr_storage> sourceAddressFor(const std::string& host) {
    sockaddr_storage target{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&target);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&target);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(9);
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(9);
        length = sizeof *v6;
    } else {
        return std::nullopt;
    }
    const int fd = ::socket(target.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_storage source{};
    socklen_t sourceLength = sizeof source;
    const bool found = ::connect(fd, reinterpret_cast<sockaddr*>(&target), length) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&source), &sourceLength) == 0;
    ::close(fd);
    if (!found) return std::nullopt;
    return source;
}

bool sameAddress(const sockaddr* a, const sockaddr_storage& b) {
    if (!a || a->sa_family != b.ss_family) return false;
    if (a->sa_family == AF_INET)
        return reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in*>(&b)->sin_addr.s_addr;
    return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr,
                       &reinterpret_cast<const sockaddr_in6*>(&b)->sin6_addr,
                       sizeof(in6_addr)) == 0;
}

}  // namespace

LinkMedium linkMediumTo(const std::string& host, const std::filesystem::path& interfaces) {
    // A link's host may carry an IPv6 zone ("fe80::1%eth0").
    const auto source = sourceAddressFor(host.substr(0, host.find('%')));
    if (!source) return LinkMedium::unknown;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return LinkMedium::unknown;
    std::string name;
    for (ifaddrs* at = list; at; at = at->ifa_next)
        if (sameAddress(at->ifa_addr, *source)) {
            name = at->ifa_name;
            break;
        }
    ::freeifaddrs(list);
    if (name.empty() || name.find('/') != std::string::npos) return LinkMedium::unknown;
    // "wireless" is there only with the old wireless extensions built in;
    // "phy80211" links every cfg80211 interface to its radio.
    std::error_code ignored;
    for (const char* mark : {"wireless", "phy80211"})
        if (std::filesystem::exists(interfaces / name / mark, ignored)) return LinkMedium::wifi;
    return LinkMedium::wired;
}

}  // namespace pontil

#include "PontilKit/base/LoopbackOwner.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace pontil {

std::optional<uid_t> loopbackListenerUid(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string row;
    std::getline(table, row);  // the heading
    std::optional<uid_t> wildcard;
    // Rows: "sl local_address rem_address st tx:rx tr:when retrnsmt uid ...",
    // addresses as hex in the kernel's byte order ("0100007F:1F90").
    while (std::getline(table, row)) {
        std::istringstream fields(row);
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned long uid = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
            continue;
        if (state != "0A") continue;  // LISTEN
        auto colon = local.find(':');
        if (colon == std::string::npos) continue;
        unsigned long localPort = std::stoul(local.substr(colon + 1), nullptr, 16);
        if (localPort != port) continue;
        auto address = local.substr(0, colon);
        if (address == "0100007F") return uid_t(uid);
        // A listener on every address also answers 127.0.0.1.
        if (address == "00000000") wildcard = uid_t(uid);
    }
    return wildcard;
}

bool loopbackListenerIsOurs(std::uint16_t port) {
    auto uid = loopbackListenerUid(port);
    return uid && *uid == ::geteuid();
}

}  // namespace pontil

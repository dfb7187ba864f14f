#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pontil {

// Where a multicast search goes: a group address (dotted IPv4) and a port.
struct UdpDestination {
    std::string address;
    uint16_t port = 0;
};

// The blocking exchange under the TV searches: ask a multicast group, then
// listen for the answers sent back to the asking socket until a deadline.
// Stateless; each call has its own socket. It blocks its thread for the
// whole listening time, so run it on a worker.
namespace UdpSearch {

using Received = std::function<void(std::string_view datagram, const std::string& sender)>;

// Opens an IPv4 UDP socket that is neither bound nor joined to a group (the
// system picks its port at the first send, and only answers sent to that
// port arrive), sends `datagrams` to `to` back to back, send errors aside,
// and then hands every datagram of at most `bufferBytes` that arrives
// within `listen` to `received` with its sender's dotted address. Empty
// datagrams are passed over: only the deadline or a socket error ends the
// listening. Nothing is read when `listen` is not positive. False when no
// socket could be opened.
bool run(const UdpDestination& to, const std::vector<std::string>& datagrams,
         std::chrono::duration<double> listen, size_t bufferBytes, const Received& received);

}  // namespace UdpSearch
}  // namespace pontil

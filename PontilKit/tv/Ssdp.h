#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pontil {

// One SSDP search response or announcement that names a device description.
struct SsdpReply {
    std::string location;  // the LOCATION header; always begins with "http"
    std::string usn;       // the USN header, empty when absent
    std::string target;    // ST, else NT, else empty

    // A reply may only send us to the host that sent it: a LOCATION naming
    // another host (loopback services included) is not fetched.
    bool comesFrom(std::string_view senderAddress) const;

    friend bool operator==(const SsdpReply&, const SsdpReply&) = default;
};

// Simple Service Discovery Protocol messages for finding media renderers.
namespace Ssdp {

inline constexpr std::string_view address = "239.255.255.250";
inline constexpr uint16_t port = 1900;
inline constexpr std::string_view renderer = "urn:schemas-upnp-org:device:MediaRenderer:1";

// The M-SEARCH request for `target`, CR LF line ends, ending in an empty line.
// Renderers answer within `wait`, sent as whole seconds.
std::string searchMessage(std::string_view target, std::chrono::seconds wait);

// Reads one received datagram. Gives nothing for anything but a 200 answer
// or an announcement with an http LOCATION, and for "ssdp:byebye".
std::optional<SsdpReply> parse(std::string_view datagram);

}  // namespace Ssdp
}  // namespace pontil

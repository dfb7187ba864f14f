#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pontil {

// Where a Google Cast receiver listens.
struct CastEndpoint {
    std::string host;  // dotted IPv4 as a rule, else a host name
    uint16_t port = 0;

    friend bool operator==(const CastEndpoint&, const CastEndpoint&) = default;
};

}  // namespace pontil

template <>
struct std::hash<pontil::CastEndpoint> {
    size_t operator()(const pontil::CastEndpoint& e) const noexcept {
        return std::hash<std::string>()(e.host) * 31 + e.port;
    }
};

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "PontilKit/tv/CastEndpoint.h"

namespace pontil {

// One TV that can be played to: a UPnP/DLNA renderer when `cast` is empty,
// a Google Cast receiver otherwise.
struct TvRenderer {
    TvRenderer() = default;
    TvRenderer(std::string id, std::string name, std::string avTransportUrl,
               std::optional<std::string> renderingControlUrl = std::nullopt,
               std::optional<CastEndpoint> cast = std::nullopt)
        : id(std::move(id)),
          name(std::move(name)),
          avTransportUrl(std::move(avTransportUrl)),
          renderingControlUrl(std::move(renderingControlUrl)),
          cast(std::move(cast)) {}

    std::string id;
    std::string name;
    std::string avTransportUrl;                      // empty for Cast receivers
    std::optional<std::string> renderingControlUrl;  // none when not offered
    std::optional<CastEndpoint> cast;

    // The Cast host, else the host of the AVTransport address, else empty.
    std::string host() const;

    // Reads a UPnP device description fetched from `location`. Gives
    // nothing unless some device offers AVTransport with a usable control
    // address. Control addresses are only taken with scheme http on the
    // description's own host, so a description cannot point our requests
    // at other machines or at this one's loopback services.
    static std::optional<TvRenderer> parse(std::string_view description, std::string_view location);

    // Orders TVs for showing: by name compared in lower case, ascending;
    // equal names keep their order.
    static void sortByName(std::vector<TvRenderer>& tvs);

    friend bool operator==(const TvRenderer&, const TvRenderer&) = default;
};

}  // namespace pontil

template <>
struct std::hash<pontil::TvRenderer> {
    size_t operator()(const pontil::TvRenderer& tv) const noexcept {
        size_t h = std::hash<std::string>()(tv.id);
        h = h * 31 + std::hash<std::string>()(tv.name);
        h = h * 31 + std::hash<std::string>()(tv.avTransportUrl);
        h = h * 31 +
            (tv.renderingControlUrl ? std::hash<std::string>()(*tv.renderingControlUrl) : 0);
        h = h * 31 + (tv.cast ? std::hash<pontil::CastEndpoint>()(*tv.cast) : 0);
        return h;
    }
};

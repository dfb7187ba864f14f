#include "PontilKit/tv/TvRenderer.h"

#include <algorithm>

#include "PontilKit/base/TextTools.h"
#include "PontilKit/tv/Url.h"
#include "PontilKit/tv/XmlElement.h"

namespace pontil {

namespace {

constexpr std::string_view avTransportPrefix = "urn:schemas-upnp-org:service:AVTransport:";
constexpr std::string_view renderingControlPrefix =
    "urn:schemas-upnp-org:service:RenderingControl:";

std::string resolveControl(std::string_view base, std::string_view control) {
    auto trimmed = text::trimWhitespace(control);
    if (auto resolved = Url::resolve(base, trimmed)) return *resolved;
    return std::string(trimmed);
}

// Only plain http on the host the description came from.
bool isAllowedControl(std::string_view address, const std::optional<Url>& location) {
    if (!location) return false;
    auto url = Url::parse(address);
    return url && url->scheme == "http" && url->hasHost(location->host);
}

const XmlElement* firstService(const std::vector<const XmlElement*>& services,
                               std::string_view prefix) {
    for (const XmlElement* service : services) {
        auto type = service->childText("serviceType");
        if (type && type->starts_with(prefix)) return service;
    }
    return nullptr;
}

}  // namespace

std::string TvRenderer::host() const {
    if (cast) return cast->host;
    if (auto url = Url::parse(avTransportUrl)) return url->host;
    return {};
}

void TvRenderer::sortByName(std::vector<TvRenderer>& tvs) {
    std::vector<std::pair<std::string, TvRenderer>> keyed;
    keyed.reserve(tvs.size());
    for (auto& tv : tvs) keyed.emplace_back(text::lowercased(tv.name), std::move(tv));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < tvs.size(); ++i) tvs[i] = std::move(keyed[i].second);
}

std::optional<TvRenderer> TvRenderer::parse(std::string_view description,
                                            std::string_view location) {
    auto root = XmlElement::parse(description);
    if (!root) return std::nullopt;
    std::string base = root->childText("URLBase").value_or(std::string(location));
    auto locationUrl = Url::parse(location);

    for (const XmlElement* device : root->descendants("device")) {
        std::vector<const XmlElement*> services;
        if (const XmlElement* list = device->child("serviceList"))
            services = list->children("service");
        const XmlElement* transport = firstService(services, avTransportPrefix);
        if (transport == nullptr) continue;
        auto control = transport->childText("controlURL");
        if (!control) continue;
        auto avTransportUrl = resolveControl(base, *control);
        if (!isAllowedControl(avTransportUrl, locationUrl)) continue;

        TvRenderer tv;
        tv.id = device->childText("UDN").value_or(std::string(location));
        if (auto friendly = device->childText("friendlyName")) {
            tv.name = *friendly;
        } else if (locationUrl && !locationUrl->host.empty()) {
            tv.name = locationUrl->host;
        } else {
            tv.name = std::string(location);
        }
        tv.avTransportUrl = std::move(avTransportUrl);
        if (const XmlElement* rendering = firstService(services, renderingControlPrefix)) {
            if (auto renderingControl = rendering->childText("controlURL")) {
                auto url = resolveControl(base, *renderingControl);
                if (isAllowedControl(url, locationUrl)) tv.renderingControlUrl = std::move(url);
            }
        }
        return tv;
    }
    return std::nullopt;
}

}  // namespace pontil

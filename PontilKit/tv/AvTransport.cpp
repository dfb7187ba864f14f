#include "PontilKit/tv/AvTransport.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "PontilKit/base/TextTools.h"
#include "PontilKit/tv/CastKind.h"
#include "PontilKit/tv/XmlElement.h"

namespace pontil::AvTransport {

namespace {

SoapCall call(std::string_view action,
              std::vector<std::pair<std::string, std::string>> extra = {}) {
    SoapCall c{std::string(service), std::string(action), {{"InstanceID", "0"}}};
    for (auto& argument : extra) c.arguments.push_back(std::move(argument));
    return c;
}

std::optional<double> parseDouble(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty() || s[0] == '+') return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

std::optional<std::string> firstText(std::string_view body, std::string_view name) {
    auto root = XmlElement::parse(body);
    if (!root) return std::nullopt;
    const XmlElement* element = root->firstNamed(name);
    if (element == nullptr) return std::nullopt;
    return element->text;
}

}  // namespace

SoapCall setUri(std::string_view url, std::string_view title, std::string_view mime,
                std::optional<int64_t> size) {
    return call("SetAVTransportURI", {{"CurrentURI", std::string(url)},
                                      {"CurrentURIMetaData", metadata(url, title, mime, size)}});
}

SoapCall play() {
    return call("Play", {{"Speed", "1"}});
}
SoapCall pause() {
    return call("Pause");
}
SoapCall stop() {
    return call("Stop");
}
SoapCall seek(int64_t positionMillis) {
    return call("Seek", {{"Unit", "REL_TIME"}, {"Target", time(positionMillis)}});
}
SoapCall positionInfo() {
    return call("GetPositionInfo");
}
SoapCall transportInfo() {
    return call("GetTransportInfo");
}

std::string metadata(std::string_view url, std::string_view title, std::string_view mime,
                     std::optional<int64_t> size) {
    // Strict renderers refuse an envelope holding control characters that
    // XML forbids, so they are dropped from the title.
    auto cleanTitle = text::withoutXmlForbiddenControls(title);
    auto kind = CastKind::of(mime).value_or(CastKind::video);
    std::string didl =
        "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">";
    didl += "<item id=\"0\" parentID=\"-1\" restricted=\"1\">";
    didl += "<dc:title>";
    didl += XmlElement::escape(cleanTitle);
    didl += "</dc:title><upnp:class>";
    didl += kind.upnpClass();
    didl += "</upnp:class><res protocolInfo=\"http-get:*:";
    didl += XmlElement::escape(mime);
    didl += ":*\"";
    if (size && *size >= 0) {
        didl += " size=\"";
        didl += std::to_string(*size);
        didl += "\"";
    }
    didl += ">";
    didl += XmlElement::escape(url);
    didl += "</res>";
    didl += "</item></DIDL-Lite>";
    return didl;
}

std::string time(int64_t millis) {
    long long s = std::max<long long>(millis / 1000, 0);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    return buffer;
}

std::optional<int64_t> parseTime(std::string_view textValue) {
    auto parts = text::splitKeepingEmpty(text::trimWhitespace(textValue), ':');
    if (parts.size() != 3) return std::nullopt;
    auto hours = text::parseInt64(parts[0]);
    auto minutes = text::parseInt64(parts[1]);
    auto seconds = parseDouble(parts[2]);
    if (!hours || !minutes || !seconds || !std::isfinite(*seconds)) return std::nullopt;
    double secondMillis = std::trunc(*seconds * 1000.0);
    // Anything that does not fit a 64-bit millisecond count reads as nothing.
    if (!(std::fabs(secondMillis) < 9.0e18)) return std::nullopt;
    int64_t total = 0;
    if (__builtin_mul_overflow(*hours, int64_t{3600}, &total)) return std::nullopt;
    int64_t minuteSeconds = 0;
    if (__builtin_mul_overflow(*minutes, int64_t{60}, &minuteSeconds)) return std::nullopt;
    if (__builtin_add_overflow(total, minuteSeconds, &total)) return std::nullopt;
    if (__builtin_mul_overflow(total, int64_t{1000}, &total)) return std::nullopt;
    if (__builtin_add_overflow(total, static_cast<int64_t>(secondMillis), &total)) {
        return std::nullopt;
    }
    return total;
}

std::optional<CastPosition> position(std::string_view body) {
    auto root = XmlElement::parse(body);
    if (!root) return std::nullopt;
    const XmlElement* relTime = root->firstNamed("RelTime");
    if (relTime == nullptr) return std::nullopt;
    auto at = parseTime(relTime->text);
    if (!at) return std::nullopt;
    int64_t duration = 0;
    if (const XmlElement* track = root->firstNamed("TrackDuration")) {
        duration = parseTime(track->text).value_or(0);
    }
    return CastPosition{*at, duration};
}

std::optional<CastState> state(std::string_view body) {
    auto transportState = firstText(body, "CurrentTransportState");
    if (!transportState) return std::nullopt;
    return CastState::fromWire(*transportState);
}

}  // namespace pontil::AvTransport

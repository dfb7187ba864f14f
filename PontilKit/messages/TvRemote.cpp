#include "PontilKit/messages/TvRemote.h"

#include <cmath>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/base/TextTools.h"

namespace pontil {

// The tables here are never destroyed: link threads read them, and one may
// still be at work while the process exits.
const std::set<std::string, std::less<>>& TvRemote::keys() {
    static const auto& names = *new std::set<std::string, std::less<>>{
        std::string(up),         std::string(down), std::string(left),     std::string(right),
        std::string(select),     std::string(back), std::string(home),     std::string(menu),
        std::string(playPause),  std::string(next), std::string(previous), std::string(volumeUp),
        std::string(volumeDown), std::string(mute), std::string(delete_),  std::string(enter)};
    return names;
}

NetworkPacket TvRemote::toPacket() const {
    struct Writer {
        JSONObject operator()(const Key& c) const { return {{"action", "key"}, {"key", c.name}}; }
        JSONObject operator()(const Text& c) const {
            return {{"action", "text"}, {"text", c.text}};
        }
        JSONObject operator()(const Move& c) const {
            return {{"action", "move"}, {"dx", c.dx}, {"dy", c.dy}};
        }
        JSONObject operator()(const Scroll& c) const {
            return {{"action", "scroll"}, {"dx", c.dx}, {"dy", c.dy}};
        }
        JSONObject operator()(const Click&) const { return {{"action", "click"}}; }
    };
    return NetworkPacket(PacketType::remote, std::visit(Writer{}, command));
}

namespace {

// A step of either axis: a JSON number, finite, within the limit either way.
std::optional<double> step(const NetworkPacket& packet, std::string_view key) {
    auto v = packet.readDouble(key);
    if (!v || !std::isfinite(*v) || std::fabs(*v) > TvRemote::maxStep) return std::nullopt;
    return v;
}

}  // namespace

std::optional<TvRemote> TvRemote::fromPacket(const NetworkPacket& packet) {
    if (packet.type != PacketType::remote) return std::nullopt;
    auto action = packet.readString("action");
    if (!action) return std::nullopt;

    if (*action == "key") {
        auto name = packet.readString("key");
        if (!name || !keys().contains(*name)) return std::nullopt;
        return key(std::move(*name));
    }
    if (*action == "text") {
        auto value = packet.readString("text");
        if (!value || value->empty()) return std::nullopt;
        auto count = text::characterCount(*value, maxText);
        if (!count || *count > maxText) return std::nullopt;
        return text(std::move(*value));
    }
    if (*action == "move" || *action == "scroll") {
        auto dx = step(packet, "dx");
        auto dy = step(packet, "dy");
        if (!dx || !dy) return std::nullopt;
        if (*action == "move") return move(*dx, *dy);
        return scroll(*dx, *dy);
    }
    if (*action == "click") return click();
    return std::nullopt;
}

}  // namespace pontil

#include "PontilKit/messages/RemoteInput.h"

#include <cmath>

#include "PontilKit/base/PacketType.h"
#include "PontilKit/messages/KeyCodes.h"

namespace pontil {

std::optional<RemoteInput::MouseButton> RemoteInput::MouseButton::fromRawValue(
    std::string_view raw) {
    for (Value v : allCases)
        if (MouseButton(v).rawValue() == raw) return MouseButton(v);
    return std::nullopt;
}

std::string_view RemoteInput::MouseButton::rawValue() const {
    switch (v_) {
        case left:
            return "left";
        case right:
            return "right";
        case middle:
            return "middle";
    }
    return "left";
}

NetworkPacket RemoteInput::toPacket() const {
    struct Writer {
        JSONObject operator()(const Enter& e) const {
            return {{"action", "enter"},
                    {"edge", e.edge.rawValue()},
                    {"position", e.position},
                    {"platform", e.platform}};
        }
        JSONObject operator()(const Begin& e) const {
            return {{"action", "begin"}, {"platform", e.platform}, {"ready", e.ready}};
        }
        JSONObject operator()(const Leave& e) const {
            return {{"action", "leave"}, {"edge", e.edge.rawValue()}, {"position", e.position}};
        }
        JSONObject operator()(const Move& e) const {
            return {{"action", "move"}, {"dx", e.dx}, {"dy", e.dy}};
        }
        JSONObject operator()(const MoveTo& e) const {
            return {{"action", "moveTo"}, {"x", e.x}, {"y", e.y}};
        }
        JSONObject operator()(const Button& e) const {
            return {{"action", "button"}, {"button", e.button.rawValue()}, {"down", e.down}};
        }
        JSONObject operator()(const Scroll& e) const {
            return {{"action", "scroll"}, {"dx", e.dx}, {"dy", e.dy}};
        }
        JSONObject operator()(const Key& e) const {
            return {{"action", "key"}, {"code", e.code}, {"down", e.down}};
        }
        JSONObject operator()(const Text& e) const {
            return {{"action", "text"}, {"text", e.text}};
        }
        JSONObject operator()(const Release&) const { return {{"action", "release"}}; }
    };
    return NetworkPacket(PacketType::input, std::visit(Writer{}, event));
}

namespace {

std::optional<double> fraction(const NetworkPacket& packet, std::string_view key) {
    auto v = packet.readDouble(key);
    if (!v || !(*v >= 0 && *v <= 1)) return std::nullopt;
    return v;
}

std::optional<double> delta(const NetworkPacket& packet, std::string_view key) {
    auto v = packet.readDouble(key);
    if (!v || !std::isfinite(*v) || std::fabs(*v) > 10'000) return std::nullopt;
    return v;
}

std::optional<ScreenEdge> edge(const NetworkPacket& packet) {
    auto word = packet.readString("edge");
    return word ? ScreenEdge::fromRawValue(*word) : std::nullopt;
}

// Decoded JSON strings are valid UTF-8: every lead byte starts a code point,
// and the four-byte ones lie outside the basic plane and need two units.
size_t utf16Length(std::string_view s) {
    size_t units = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) ++units;
        if (c >= 0xF0) ++units;
    }
    return units;
}

}  // namespace

std::optional<RemoteInput> RemoteInput::fromPacket(const NetworkPacket& packet) {
    if (packet.type != PacketType::input) return std::nullopt;
    auto action = packet.readString("action");
    if (!action) return std::nullopt;
    const std::string& a = *action;

    if (a == "enter" || a == "leave") {
        auto e = edge(packet);
        if (!e) return std::nullopt;
        auto position = fraction(packet, "position");
        if (!position) return std::nullopt;
        if (a == "leave") return leave(*e, *position);
        return enter(*e, *position, packet.readString("platform").value_or(""));
    }
    if (a == "begin")
        return begin(packet.readString("platform").value_or(""),
                     packet.readBool("ready").value_or(true));
    if (a == "release") return release();
    if (a == "move" || a == "scroll") {
        auto dx = delta(packet, "dx");
        if (!dx) return std::nullopt;
        auto dy = delta(packet, "dy");
        if (!dy) return std::nullopt;
        return a == "move" ? move(*dx, *dy) : scroll(*dx, *dy);
    }
    if (a == "moveTo") {
        auto x = fraction(packet, "x");
        if (!x) return std::nullopt;
        auto y = fraction(packet, "y");
        if (!y) return std::nullopt;
        return moveTo(*x, *y);
    }
    if (a == "button") {
        auto word = packet.readString("button");
        auto b = word ? MouseButton::fromRawValue(*word) : std::nullopt;
        auto down = packet.readBool("down");
        if (!b || !down) return std::nullopt;
        return button(*b, *down);
    }
    if (a == "key") {
        auto code = packet.readString("code");
        auto down = packet.readBool("down");
        if (!code || !KeyCodes::all().contains(*code) || !down) return std::nullopt;
        return key(std::move(*code), *down);
    }
    if (a == "text") {
        auto t = packet.readString("text");
        if (!t || t->empty() || utf16Length(*t) > maxText) return std::nullopt;
        return text(std::move(*t));
    }
    return std::nullopt;
}

}  // namespace pontil

#include "PontilKit/messages/ScreenInput.h"

#include <algorithm>

#include "PontilKit/base/PacketType.h"

namespace pontil {

// The tables here are never destroyed: link threads read them, and one may
// still be at work while the process exits.
const std::set<std::string, std::less<>>& ScreenInput::keys() {
    static const auto& names = *new std::set<std::string, std::less<>>{
        std::string(back),          std::string(home),       std::string(recents),
        std::string(notifications), std::string(enter),      std::string(delete_),
        std::string(deleteForward), std::string(deleteWord), std::string(tab),
        std::string(left),          std::string(right),      std::string(up),
        std::string(down),          std::string(wordLeft),   std::string(wordRight),
        std::string(lineStart),     std::string(lineEnd),    std::string(selectAll),
        std::string(copy),          std::string(cut)};
    return names;
}

NetworkPacket ScreenInput::toPacket() const {
    struct Writer {
        JSONObject operator()(const Tap& e) const {
            return {{"action", "tap"}, {"x", e.x}, {"y", e.y}};
        }
        JSONObject operator()(const LongPress& e) const {
            return {{"action", "longPress"}, {"x", e.x}, {"y", e.y}};
        }
        JSONObject operator()(const Swipe& e) const {
            return {{"action", "swipe"}, {"x", e.x},     {"y", e.y},
                    {"toX", e.toX},      {"toY", e.toY}, {"duration", e.duration}};
        }
        JSONObject operator()(const Text& e) const {
            return {{"action", "text"}, {"text", e.text}};
        }
        JSONObject operator()(const Key& e) const {
            JSONObject body{{"action", "key"}, {"key", e.name}};
            if (e.select) body.emplace("select", true);
            return body;
        }
    };
    return NetworkPacket(PacketType::screenInput, std::visit(Writer{}, event));
}

namespace {

// A fraction of the picture: 0 through 1, both ends included.
std::optional<double> coordinate(const NetworkPacket& packet, std::string_view key) {
    auto v = packet.readDouble(key);
    if (!v || !(*v >= 0 && *v <= 1)) return std::nullopt;
    return v;
}

}  // namespace

std::optional<ScreenInput> ScreenInput::fromPacket(const NetworkPacket& packet) {
    if (packet.type != PacketType::screenInput) return std::nullopt;
    auto action = packet.readString("action");
    if (!action) return std::nullopt;

    if (*action == "tap" || *action == "longPress") {
        auto x = coordinate(packet, "x");
        if (!x) return std::nullopt;
        auto y = coordinate(packet, "y");
        if (!y) return std::nullopt;
        if (*action == "tap") return tap(*x, *y);
        return longPress(*x, *y);
    }
    if (*action == "swipe") {
        auto x = coordinate(packet, "x");
        auto y = coordinate(packet, "y");
        auto toX = coordinate(packet, "toX");
        auto toY = coordinate(packet, "toY");
        if (!x || !y || !toX || !toY) return std::nullopt;
        int64_t duration = std::clamp<int64_t>(packet.readInt("duration").value_or(200), 10, 5000);
        return swipe(*x, *y, *toX, *toY, duration);
    }
    if (*action == "text") {
        auto text = packet.readString("text");
        if (!text || text->empty()) return std::nullopt;
        return ScreenInput::text(std::move(*text));
    }
    if (*action == "key") {
        auto name = packet.readString("key");
        if (!name || !keys().contains(*name)) return std::nullopt;
        return key(std::move(*name), packet.readBool("select").value_or(false));
    }
    return std::nullopt;
}

}  // namespace pontil

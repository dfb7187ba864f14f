#include "PontilKit/messages/Screen.h"

#include <algorithm>

#include "PontilKit/base/PacketType.h"

namespace pontil {

namespace {

int64_t clamped(std::optional<int64_t> value, int64_t fallback, int64_t low, int64_t high) {
    return std::clamp(value.value_or(fallback), low, high);
}

}  // namespace

std::optional<Screen::Action> Screen::Action::fromRawValue(std::string_view raw) {
    for (Value v : allCases)
        if (Action(v).rawValue() == raw) return Action(v);
    return std::nullopt;
}

std::string_view Screen::Action::rawValue() const {
    return v_ == start ? "start" : "stop";
}

NetworkPacket Screen::start(int64_t maxSize, int64_t bitrate, bool audio) {
    JSONObject body{{"action", "start"}, {"maxSize", maxSize}, {"bitrate", bitrate}};
    if (audio) body.emplace("audio", true);
    return NetworkPacket(PacketType::screenRequest, std::move(body));
}

NetworkPacket Screen::stop() {
    return NetworkPacket(PacketType::screenRequest, JSONObject{{"action", "stop"}});
}

NetworkPacket Screen::started(int64_t width, int64_t height, bool audio, std::string_view codec,
                              std::optional<std::string_view> platform) {
    JSONObject body{{"running", true}, {"width", width}, {"height", height}, {"codec", codec}};
    if (platform) body.emplace("platform", *platform);
    if (audio) {
        body.emplace("audioCodec", pcm16le);
        body.emplace("audioRate", audioRate);
        body.emplace("audioChannels", audioChannels);
    }
    return NetworkPacket(PacketType::screen, std::move(body));
}

NetworkPacket Screen::stopped() {
    return NetworkPacket(PacketType::screen, JSONObject{{"running", false}});
}

std::optional<Screen::Request> Screen::request(const NetworkPacket& packet) {
    if (packet.type != PacketType::screenRequest) return std::nullopt;
    auto word = packet.readString("action");
    if (!word) return std::nullopt;
    auto action = Action::fromRawValue(*word);
    if (!action) return std::nullopt;
    Request r;
    r.action = *action;
    r.maxSize = clamped(packet.readInt("maxSize"), maxSize, 320, 4096);
    r.bitrate = clamped(packet.readInt("bitrate"), bitrate, 500'000, 50'000'000);
    r.audio = packet.readBool("audio").value_or(false);
    return r;
}

std::optional<Screen::Info> Screen::info(const NetworkPacket& packet) {
    if (packet.type != PacketType::screen) return std::nullopt;
    Info i;
    bool sound = packet.readString("audioCodec") == pcm16le;
    i.width = packet.readInt("width").value_or(0);
    i.height = packet.readInt("height").value_or(0);
    i.running = packet.readBool("running").value_or(false);
    if (sound) {
        i.audioRate = clamped(packet.readInt("audioRate"), 0, 0, 192'000);
        i.audioChannels = clamped(packet.readInt("audioChannels"), 0, 0, 8);
    }
    i.codec = packet.readString("codec").value_or(std::string(h264));
    i.platform = packet.readString("platform");
    return i;
}

}  // namespace pontil

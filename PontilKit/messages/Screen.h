#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "PontilKit/base/NetworkPacket.h"

namespace pontil {

// Watching another device's screen: the watcher asks with
// "pontil.screen.request", the sharing side answers with "pontil.screen" and,
// while running, streams frames on a payload connection.
namespace Screen {

// payloadSize of a packet that announces a live stream instead of a sized payload.
inline constexpr int64_t stream = -1;
// Longest picture side assumed when a request gives none.
inline constexpr int64_t maxSize = 2304;
// Bits per second assumed when a request gives none.
inline constexpr int64_t bitrate = 20'000'000;
// The sound this system announces.
inline constexpr int64_t audioRate = 48000;
inline constexpr int64_t audioChannels = 2;
inline constexpr std::string_view h264 = "h264";
inline constexpr std::string_view jpeg = "jpeg";
// Signed 16-bit little-endian samples, channels interleaved.
inline constexpr std::string_view pcm16le = "pcm16le";

class Action {
  public:
    enum Value : uint8_t { start, stop };

    constexpr Action(Value v) : v_(v) {}
    constexpr operator Value() const { return v_; }

    static constexpr std::array<Value, 2> allCases{start, stop};

    static std::optional<Action> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

  private:
    Value v_;
};

struct Request {
    Action action = Action::start;
    int64_t maxSize = Screen::maxSize;
    int64_t bitrate = Screen::bitrate;
    bool audio = false;

    friend bool operator==(const Request&, const Request&) = default;
};

struct Info {
    int64_t width = 0;
    int64_t height = 0;
    bool running = false;
    int64_t audioRate = 0;      // 0 without sound
    int64_t audioChannels = 0;  // 0 without sound
    std::string codec{h264};
    std::optional<std::string> platform;

    bool hasAudio() const { return audioRate > 0 && audioChannels > 0; }

    friend bool operator==(const Info&, const Info&) = default;
};

// Builders write values unchanged; only the parsers clamp.
NetworkPacket start(int64_t maxSize, int64_t bitrate, bool audio);
NetworkPacket stop();
NetworkPacket started(int64_t width, int64_t height, bool audio, std::string_view codec,
                      std::optional<std::string_view> platform = std::nullopt);
NetworkPacket stopped();

// Nothing only for another packet type or a missing or unknown "action".
std::optional<Request> request(const NetworkPacket& packet);
// Nothing only for another packet type.
std::optional<Info> info(const NetworkPacket& packet);

}  // namespace Screen

}  // namespace pontil

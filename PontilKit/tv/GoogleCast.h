#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "PontilKit/base/JSONValue.h"
#include "PontilKit/tv/CastApp.h"
#include "PontilKit/tv/CastMedia.h"
#include "PontilKit/tv/CastState.h"

namespace pontil {

// The Cast v2 vocabulary this side speaks: addresses and namespaces, the JSON
// bodies it sends and the readers of the bodies it gets back. Readers never
// throw: a body of another type, or a required value missing or of the wrong
// JSON type, reads as nothing. Pure functions and constants; any thread.
namespace GoogleCast {

inline constexpr uint16_t port = 8009;
inline constexpr std::string_view service = "_googlecast._tcp.local";
inline constexpr std::string_view mediaReceiver = "CC1AD845";  // the default media player
inline constexpr std::string_view sender = "sender-0";
inline constexpr std::string_view receiver = "receiver-0";
inline constexpr std::string_view connection = "urn:x-cast:com.google.cast.tp.connection";
inline constexpr std::string_view heartbeat = "urn:x-cast:com.google.cast.tp.heartbeat";
inline constexpr std::string_view receiverNamespace = "urn:x-cast:com.google.cast.receiver";
// Named apart from the reader `media`, which C++ cannot overload with a constant.
inline constexpr std::string_view mediaNamespace = "urn:x-cast:com.google.cast.media";

// Reply types by which the receiver refuses the request they answer.
inline constexpr std::array<std::string_view, 5> failures{
    "LAUNCH_ERROR", "LOAD_FAILED", "LOAD_CANCELLED", "INVALID_REQUEST", "INVALID_PLAYER_STATE"};
bool isFailure(std::string_view type);

// Compact JSON text; "{}" when the object cannot be written.
std::string encode(const JSONObject& message);
// Nothing unless the text is one JSON object.
std::optional<JSONObject> parse(std::string_view text);

// Builders.
JSONObject connect();
JSONObject ping();
JSONObject pong();
JSONObject launch(int64_t requestId);
JSONObject receiverStatus(int64_t requestId);
JSONObject stopApp(int64_t requestId, std::string_view sessionId);
// The volume is clamped to 0...100 and sent as a level from 0.0 to 1.0.
JSONObject setVolume(int64_t requestId, int64_t volume);
// Metadata type 4 for photos, 3 for music, 1 for video and anything else.
JSONObject load(int64_t requestId, std::string_view url, std::string_view title,
                std::string_view mime);
JSONObject mediaStatus(int64_t requestId, std::optional<int64_t> mediaSessionId);
JSONObject play(int64_t requestId, int64_t mediaSessionId);
JSONObject pause(int64_t requestId, int64_t mediaSessionId);
JSONObject stop(int64_t requestId, int64_t mediaSessionId);
// A negative position seeks to the start.
JSONObject seek(int64_t requestId, int64_t mediaSessionId, int64_t positionMs);

// Readers. Numbers that no longer fit 64 bits once scaled read as missing.
std::optional<std::string> type(const JSONObject& message);
// A fractional id is cut to its integer part; a string id is no id.
std::optional<int64_t> requestId(const JSONObject& message);
// The running default media player from RECEIVER_STATUS.
std::optional<CastApp> mediaApp(const JSONObject& message);
// The receiver's level × 100, rounded half away from zero.
std::optional<int64_t> volume(const JSONObject& message);
// MEDIA_STATUS; no status entries read as stopped with no session.
std::optional<CastMedia> media(const JSONObject& message);
// PLAYING, PAUSED, BUFFERING and IDLE, compared exactly.
std::optional<CastState> state(std::optional<std::string_view> playerState);

}  // namespace GoogleCast
}  // namespace pontil

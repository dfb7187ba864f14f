#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PontilKit/base/NetworkPacket.h"

namespace pontil {

// The now-playing state of one player ("kdeconnect.mpris", now-playing form).
struct MediaPlayer {
    std::string name;
    std::string title;
    std::string artist;
    std::string album;
    bool isPlaying = false;
    // Milliseconds.
    int64_t position = 0;
    int64_t length = 0;
    // 0 to 100; absent when the host does not report it.
    std::optional<int64_t> volume;
    bool canPlay = true;
    bool canPause = true;
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool canSeek = false;
    // The host's own address for the current picture; the controller asks
    // for the picture by it.
    std::optional<std::string> albumArtUrl;

    MediaPlayer() = default;
    explicit MediaPlayer(std::string name) : name(std::move(name)) {}

    friend bool operator==(const MediaPlayer&, const MediaPlayer&) = default;

    // Nothing for another type, for the album-art form, or without "player".
    static std::optional<MediaPlayer> fromPacket(const NetworkPacket& packet);
    NetworkPacket toPacket() const;
};

class MediaAction {
  public:
    enum Value : uint8_t { playPause, play, pause, next, previous, stop };

    constexpr MediaAction(Value v) : v_(v) {}
    constexpr operator Value() const { return v_; }

    static constexpr std::array<Value, 6> allCases{playPause, play, pause, next, previous, stop};

    static std::optional<MediaAction> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

  private:
    Value v_;
};

// One "kdeconnect.mpris.request".
struct MediaRequest {
    std::optional<std::string> player;
    bool wantsPlayerList = false;
    bool wantsNowPlaying = false;
    std::optional<MediaAction> action;
    // Milliseconds from the start.
    std::optional<int64_t> seekTo;
    std::optional<int64_t> volume;
    // Meant to be one of the host's own albumArtUrl values; the host must
    // check that before it acts on it.
    std::optional<std::string> albumArtUrl;

    MediaRequest() = default;
    explicit MediaRequest(std::optional<std::string> player) : player(std::move(player)) {}

    friend bool operator==(const MediaRequest&, const MediaRequest&) = default;

    static MediaRequest playerList();
    static MediaRequest nowPlaying(std::string_view player);
    // Named apart from the fields `action` and `volume`, which C++ does not
    // allow a static function to share.
    static MediaRequest command(std::string_view player, MediaAction action);
    static MediaRequest seek(std::string_view player, int64_t to);
    // Clamped to 0...100.
    static MediaRequest setVolume(std::string_view player, int64_t value);
    static MediaRequest albumArt(std::string_view player, std::string_view url);

    // Nothing only for another packet type.
    static std::optional<MediaRequest> fromPacket(const NetworkPacket& packet);
    NetworkPacket toPacket() const;
};

// The player-list and album-art forms of "kdeconnect.mpris".
namespace Media {

NetworkPacket playerListPacket(const std::vector<std::string>& players);
// Nothing unless the packet holds "playerList".
std::optional<std::vector<std::string>> playerList(const NetworkPacket& packet);
// The picture travels as the payload, which the caller attaches.
NetworkPacket albumArtPacket(std::string_view player, std::string_view url);
// The address of the picture that arrived, for the album-art form only.
std::optional<std::string> albumArtUrl(const NetworkPacket& packet);

}  // namespace Media

}  // namespace pontil

template <>
struct std::hash<pontil::MediaAction> {
    size_t operator()(pontil::MediaAction a) const noexcept {
        return std::hash<std::string_view>()(a.rawValue());
    }
};

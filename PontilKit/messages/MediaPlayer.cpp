#include "PontilKit/messages/MediaPlayer.h"

#include <algorithm>

#include "PontilKit/base/PacketType.h"

namespace pontil {

namespace {

bool isAlbumArtForm(const NetworkPacket& packet) {
    return packet.readBool("transferringAlbumArt") == true;
}

}  // namespace

std::optional<MediaPlayer> MediaPlayer::fromPacket(const NetworkPacket& packet) {
    if (packet.type != PacketType::mpris || isAlbumArtForm(packet)) return std::nullopt;
    auto name = packet.readString("player");
    if (!name) return std::nullopt;
    MediaPlayer p(std::move(*name));
    p.title = packet.readString("title").value_or("");
    p.artist = packet.readString("artist").value_or("");
    p.album = packet.readString("album").value_or("");
    p.isPlaying = packet.readBool("isPlaying").value_or(false);
    p.position = packet.readInt("pos").value_or(0);
    p.length = packet.readInt("length").value_or(0);
    p.volume = packet.readInt("volume");
    p.canPlay = packet.readBool("canPlay").value_or(true);
    p.canPause = packet.readBool("canPause").value_or(true);
    p.canGoNext = packet.readBool("canGoNext").value_or(false);
    p.canGoPrevious = packet.readBool("canGoPrevious").value_or(false);
    p.canSeek = packet.readBool("canSeek").value_or(false);
    if (auto url = packet.readString("albumArtUrl"); url && !url->empty())
        p.albumArtUrl = std::move(url);
    return p;
}

NetworkPacket MediaPlayer::toPacket() const {
    JSONObject body{{"player", JSONValue(name)},
                    {"title", JSONValue(title)},
                    {"artist", JSONValue(artist)},
                    {"album", JSONValue(album)},
                    {"isPlaying", JSONValue(isPlaying)},
                    {"pos", JSONValue(position)},
                    {"length", JSONValue(length)},
                    {"canPlay", JSONValue(canPlay)},
                    {"canPause", JSONValue(canPause)},
                    {"canGoNext", JSONValue(canGoNext)},
                    {"canGoPrevious", JSONValue(canGoPrevious)},
                    {"canSeek", JSONValue(canSeek)}};
    if (volume) body.emplace("volume", *volume);
    if (albumArtUrl) body.emplace("albumArtUrl", *albumArtUrl);
    return NetworkPacket(PacketType::mpris, std::move(body));
}

std::string_view MediaAction::rawValue() const {
    switch (v_) {
        case playPause:
            return "PlayPause";
        case play:
            return "Play";
        case pause:
            return "Pause";
        case next:
            return "Next";
        case previous:
            return "Previous";
        case stop:
            return "Stop";
    }
    return "PlayPause";
}

std::optional<MediaAction> MediaAction::fromRawValue(std::string_view raw) {
    for (Value v : allCases)
        if (MediaAction(v).rawValue() == raw) return MediaAction(v);
    return std::nullopt;
}

MediaRequest MediaRequest::playerList() {
    MediaRequest r;
    r.wantsPlayerList = true;
    return r;
}

MediaRequest MediaRequest::nowPlaying(std::string_view player) {
    MediaRequest r{std::string(player)};
    r.wantsNowPlaying = true;
    return r;
}

MediaRequest MediaRequest::command(std::string_view player, MediaAction action) {
    MediaRequest r{std::string(player)};
    r.action = action;
    return r;
}

MediaRequest MediaRequest::seek(std::string_view player, int64_t to) {
    MediaRequest r{std::string(player)};
    r.seekTo = to;
    return r;
}

MediaRequest MediaRequest::setVolume(std::string_view player, int64_t value) {
    MediaRequest r{std::string(player)};
    r.volume = std::clamp<int64_t>(value, 0, 100);
    return r;
}

MediaRequest MediaRequest::albumArt(std::string_view player, std::string_view url) {
    MediaRequest r{std::string(player)};
    r.albumArtUrl = std::string(url);
    return r;
}

std::optional<MediaRequest> MediaRequest::fromPacket(const NetworkPacket& packet) {
    if (packet.type != PacketType::mprisRequest) return std::nullopt;
    MediaRequest r{packet.readString("player")};
    r.wantsPlayerList = packet.readBool("requestPlayerList").value_or(false);
    r.wantsNowPlaying = packet.readBool("requestNowPlaying").value_or(false);
    if (auto raw = packet.readString("action")) r.action = MediaAction::fromRawValue(*raw);
    r.seekTo = packet.readInt("SetPosition");
    r.volume = packet.readInt("setVolume");
    r.albumArtUrl = packet.readString("albumArtUrl");
    return r;
}

NetworkPacket MediaRequest::toPacket() const {
    JSONObject body;
    if (player) body.emplace("player", *player);
    if (wantsPlayerList) body.emplace("requestPlayerList", true);
    if (wantsNowPlaying) {
        body.emplace("requestNowPlaying", true);
        body.emplace("requestVolume", true);
    }
    if (action) body.emplace("action", action->rawValue());
    if (seekTo) body.emplace("SetPosition", *seekTo);
    if (volume) body.emplace("setVolume", *volume);
    if (albumArtUrl) body.emplace("albumArtUrl", *albumArtUrl);
    return NetworkPacket(PacketType::mprisRequest, std::move(body));
}

namespace Media {

NetworkPacket playerListPacket(const std::vector<std::string>& players) {
    JSONArray list(players.begin(), players.end());
    return NetworkPacket(PacketType::mpris,
                         JSONObject{{"playerList", JSONValue(std::move(list))},
                                    {"supportAlbumArtPayload", JSONValue(true)}});
}

std::optional<std::vector<std::string>> playerList(const NetworkPacket& packet) {
    if (packet.type != PacketType::mpris || !packet.member("playerList")) return std::nullopt;
    return packet.stringList("playerList");
}

NetworkPacket albumArtPacket(std::string_view player, std::string_view url) {
    return NetworkPacket(PacketType::mpris, JSONObject{{"player", JSONValue(player)},
                                                       {"albumArtUrl", JSONValue(url)},
                                                       {"transferringAlbumArt", JSONValue(true)}});
}

std::optional<std::string> albumArtUrl(const NetworkPacket& packet) {
    if (packet.type != PacketType::mpris || !isAlbumArtForm(packet)) return std::nullopt;
    return packet.readString("albumArtUrl");
}

}  // namespace Media

}  // namespace pontil

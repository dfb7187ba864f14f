#include "PontilKit/messages/BrowserPlayer.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "PontilKit/base/TextTools.h"
#include "PontilKit/messages/BrowserRequest.h"

namespace pontil {

namespace {

const JSONValue* playerMember(const JSONObject& object, std::string_view key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &found->second;
}

std::string playerText(const JSONObject& object, std::string_view key, size_t limit) {
    auto* value = playerMember(object, key);
    auto* text = value ? value->asString() : nullptr;
    if (!text) return {};
    auto count = text::characterCount(*text, limit);
    if (count && *count <= limit) return *text;
    return text::firstCharacters(*text, limit);
}

bool playerFlag(const JSONObject& object, std::string_view key) {
    auto* value = playerMember(object, key);
    return value && value->boolValue() == true;
}

// Milliseconds: positive finite numbers truncated toward zero; the rest 0.
// Values past the 64-bit range are held at its top.
int64_t playerMilliseconds(const JSONObject& object, std::string_view key) {
    auto* value = playerMember(object, key);
    if (!value) return 0;
    if (value->kind() == JSONValue::Kind::Int) return std::max<int64_t>(*value->intValue(), 0);
    auto number = value->doubleValue();
    if (!number || !std::isfinite(*number) || *number <= 0) return 0;
    if (*number >= 9223372036854775808.0) return INT64_MAX;
    return int64_t(std::trunc(*number));
}

}  // namespace

std::optional<BrowserPlayer> BrowserPlayer::fromJson(const JSONObject& object) {
    auto* idValue = playerMember(object, "id");
    auto* id = idValue ? idValue->asString() : nullptr;
    if (!id) return std::nullopt;
    auto idCount = text::characterCount(*id, 100);
    if (!idCount || *idCount < 1 || *idCount > 100) return std::nullopt;
    auto* siteValue = playerMember(object, "site");
    auto* site = siteValue ? siteValue->asString() : nullptr;
    if (!site || site->empty()) return std::nullopt;

    BrowserPlayer player(*id, playerText(object, "site", 60));
    player.title = playerText(object, "title", 300);
    player.artist = playerText(object, "artist", 300);
    player.album = playerText(object, "album", 300);
    if (auto* artwork = playerMember(object, "artwork"); artwork && artwork->asString())
        player.artwork = BrowserRequest::webUrl(*artwork->asString());
    player.isPlaying = playerFlag(object, "playing");
    player.canSeek = playerFlag(object, "canSeek");
    player.canGoNext = playerFlag(object, "canNext");
    player.canGoPrevious = playerFlag(object, "canPrevious");
    player.position = playerMilliseconds(object, "position");
    player.length = playerMilliseconds(object, "length");
    return player;
}

}  // namespace pontil

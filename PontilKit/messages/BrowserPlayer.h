#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "PontilKit/base/JSONValue.h"

namespace pontil {

// One player playing in a browser tab, as the extension reports it in its
// "media" request. Character counts are user-perceived characters. A value;
// any thread.
struct BrowserPlayer {
    std::string id;    // within its browser, 1 to 100 characters
    std::string site;  // display name, 1 to 60 characters
    std::string title;
    std::string artist;
    std::string album;
    std::optional<std::string> artwork;  // an http or https address
    bool isPlaying = false;
    int64_t position = 0;  // milliseconds
    int64_t length = 0;    // milliseconds; 0 when unknown
    bool canSeek = false;
    bool canGoNext = false;
    bool canGoPrevious = false;

    BrowserPlayer() = default;
    BrowserPlayer(std::string id, std::string site) : id(std::move(id)), site(std::move(site)) {}

    friend bool operator==(const BrowserPlayer&, const BrowserPlayer&) = default;

    // Nothing without an id of 1 to 100 characters or a non-empty site;
    // every other member falls back to its default when malformed. Texts
    // are cut to their limits (site 60, title, artist and album 300).
    static std::optional<BrowserPlayer> fromJson(const JSONObject& object);
};

}  // namespace pontil

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "PontilKit/base/JSONValue.h"
#include "PontilKit/messages/BrowserState.h"
#include "PontilKit/messages/MediaPlayer.h"

namespace pontil {

// The event lines the application sends the browsers, and the one encoder of
// every line on the browser road: keys ascending at every level, "/" not
// escaped, no white space, no line end, "{}" when a value cannot be
// encoded. Pure functions: any thread.
namespace BrowserEvents {

std::string encode(const JSONObject& object);

// The devices and TVs the browser may use.
std::string state(const BrowserState& state);
// {"status":"closed","type":"state"}: the application cannot be reached.
std::string closed();
// A one-time code found in a phone notification.
std::string code(std::string_view code, std::string_view app, std::string_view device);
// Whether a phone call is shown.
std::string call(bool active);
// A phone's command for one of the browser's players.
std::string control(std::string_view player, std::optional<MediaAction> action,
                    std::optional<int64_t> seekTo);
// The answer to a request that carried an id.
std::string result(std::string_view id, bool ok,
                   std::optional<std::string_view> error = std::nullopt);

}  // namespace BrowserEvents

}  // namespace pontil

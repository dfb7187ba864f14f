#pragma once

#include <string>
#include <string_view>

#include "PontilKit/base/JSONValue.h"

namespace pontil {

// The event lines the bridge sends the browsers, one JSON object each.
namespace BrowserEvents {

// A one-time code found in a phone notification.
inline std::string code(std::string_view code, std::string_view app, std::string_view device) {
    JSONObject event{{"type", JSONValue(std::string("code"))},
                     {"code", JSONValue(std::string(code))},
                     {"app", JSONValue(std::string(app))},
                     {"device", JSONValue(std::string(device))}};
    return JSONValue(std::move(event)).encoded().value_or("");
}

// Whether a phone call is shown.
inline std::string call(bool active) {
    JSONObject event{{"type", JSONValue(std::string("call"))}, {"active", JSONValue(active)}};
    return JSONValue(std::move(event)).encoded().value_or("");
}

}  // namespace BrowserEvents

}  // namespace pontil

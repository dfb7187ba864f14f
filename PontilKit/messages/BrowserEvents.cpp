#include "PontilKit/messages/BrowserEvents.h"

namespace pontil {

std::string BrowserEvents::encode(const JSONObject& object) {
    std::string line;
    if (!JSONValue::encodeObject(line, object)) return "{}";
    return line;
}

std::string BrowserEvents::state(const BrowserState& state) {
    JSONArray devices;
    for (const auto& d : state.devices)
        devices.emplace_back(JSONObject{{"id", JSONValue(d.id)},
                                        {"name", JSONValue(d.name)},
                                        {"type", JSONValue(d.type)},
                                        {"canCall", JSONValue(d.canCall)},
                                        {"canText", JSONValue(d.canText)}});
    JSONArray tvs;
    for (const auto& tv : state.tvs)
        tvs.emplace_back(JSONObject{{"id", JSONValue(tv.id)}, {"name", JSONValue(tv.name)}});
    return encode({{"type", JSONValue("state")},
                   {"status", JSONValue(state.status)},
                   {"computer", JSONValue(state.computer)},
                   {"platform", JSONValue(state.platform)},
                   {"devices", JSONValue(std::move(devices))},
                   {"tvs", JSONValue(std::move(tvs))}});
}

std::string BrowserEvents::closed() {
    return encode({{"type", JSONValue("state")}, {"status", JSONValue(BrowserState::closed)}});
}

std::string BrowserEvents::code(std::string_view code, std::string_view app,
                                std::string_view device) {
    return encode({{"type", JSONValue("code")},
                   {"code", JSONValue(code)},
                   {"app", JSONValue(app)},
                   {"device", JSONValue(device)}});
}

std::string BrowserEvents::call(bool active) {
    return encode({{"type", JSONValue("call")}, {"active", JSONValue(active)}});
}

std::string BrowserEvents::control(std::string_view player, std::optional<MediaAction> action,
                                   std::optional<int64_t> seekTo) {
    JSONObject event{{"type", JSONValue("control")}, {"player", JSONValue(player)}};
    if (action) event["action"] = JSONValue(action->rawValue());
    if (seekTo) event["seekTo"] = JSONValue(*seekTo);
    return encode(event);
}

std::string BrowserEvents::result(std::string_view id, bool ok,
                                  std::optional<std::string_view> error) {
    JSONObject event{{"type", JSONValue("result")}, {"id", JSONValue(id)}, {"ok", JSONValue(ok)}};
    if (error) event["error"] = JSONValue(*error);
    return encode(event);
}

}  // namespace pontil

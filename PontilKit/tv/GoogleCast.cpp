#include "PontilKit/tv/GoogleCast.h"

#include <algorithm>
#include <cmath>

#include "PontilKit/tv/CastKind.h"

namespace pontil::GoogleCast {
namespace {

constexpr double kTwo63 = 9223372036854775808.0;

const JSONValue* member(const JSONObject& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

const JSONObject* objectMember(const JSONObject& object, std::string_view key) {
    auto* value = member(object, key);
    return value ? value->asObject() : nullptr;
}

const std::string* stringMember(const JSONObject& object, std::string_view key) {
    auto* value = member(object, key);
    return value ? value->asString() : nullptr;
}

// A list whose every element is an object; nothing otherwise.
const JSONArray* objectListMember(const JSONObject& object, std::string_view key) {
    auto* value = member(object, key);
    auto* list = value ? value->asArray() : nullptr;
    if (!list) return nullptr;
    bool allObjects = std::all_of(list->begin(), list->end(),
                                  [](const JSONValue& v) { return v.asObject() != nullptr; });
    return allObjects ? list : nullptr;
}

bool hasType(const JSONObject& message, std::string_view wanted) {
    auto* t = stringMember(message, "type");
    return t && *t == wanted;
}

// An already integral double as 64 bits; nothing beyond that range.
std::optional<int64_t> fitted(double d) {
    if (!(d >= -kTwo63 && d < kTwo63)) return std::nullopt;
    return static_cast<int64_t>(d);
}

// A JSON number times `factor`, cut to an integer.
std::optional<int64_t> scaled(const JSONValue* value, int64_t factor) {
    if (!value) return std::nullopt;
    if (value->kind() == JSONValue::Kind::Int) {
        int64_t product = 0;
        if (__builtin_mul_overflow(*value->intValue(), factor, &product)) return std::nullopt;
        return product;
    }
    if (value->kind() == JSONValue::Kind::Double) {
        return fitted(std::trunc(*value->doubleValue() * static_cast<double>(factor)));
    }
    return std::nullopt;
}

JSONObject request(std::string_view type, int64_t requestId) {
    return JSONObject{{"type", JSONValue(type)}, {"requestId", JSONValue(requestId)}};
}

JSONObject sessionRequest(std::string_view type, int64_t requestId, int64_t mediaSessionId) {
    auto body = request(type, requestId);
    body["mediaSessionId"] = JSONValue(mediaSessionId);
    return body;
}

int64_t metadataType(std::string_view mime) {
    auto kind = CastKind::of(mime);
    if (!kind) return 1;
    switch (*kind) {
        case CastKind::photo:
            return 4;
        case CastKind::music:
            return 3;
        case CastKind::video:
            return 1;
    }
    return 1;
}

}  // namespace

bool isFailure(std::string_view type) {
    return std::find(failures.begin(), failures.end(), type) != failures.end();
}

std::string encode(const JSONObject& message) {
    std::string out;
    if (!JSONValue::encodeObject(out, message)) return "{}";
    return out;
}

std::optional<JSONObject> parse(std::string_view text) {
    auto value = JSONValue::decode(text);
    if (!value) return std::nullopt;
    return value->objectValue();
}

JSONObject connect() {
    return JSONObject{{"type", JSONValue("CONNECT")}};
}
JSONObject ping() {
    return JSONObject{{"type", JSONValue("PING")}};
}
JSONObject pong() {
    return JSONObject{{"type", JSONValue("PONG")}};
}

JSONObject launch(int64_t requestId) {
    auto body = request("LAUNCH", requestId);
    body["appId"] = JSONValue(mediaReceiver);
    return body;
}

JSONObject receiverStatus(int64_t requestId) {
    return request("GET_STATUS", requestId);
}

JSONObject stopApp(int64_t requestId, std::string_view sessionId) {
    auto body = request("STOP", requestId);
    body["sessionId"] = JSONValue(sessionId);
    return body;
}

JSONObject setVolume(int64_t requestId, int64_t volume) {
    auto body = request("SET_VOLUME", requestId);
    double level = static_cast<double>(std::clamp<int64_t>(volume, 0, 100)) / 100.0;
    body["volume"] = JSONValue(JSONObject{{"level", JSONValue(level)}});
    return body;
}

JSONObject load(int64_t requestId, std::string_view url, std::string_view title,
                std::string_view mime) {
    JSONObject metadata{{"metadataType", JSONValue(metadataType(mime))},
                        {"title", JSONValue(title)}};
    JSONObject mediaInfo{{"contentId", JSONValue(url)},
                         {"contentType", JSONValue(mime)},
                         {"streamType", JSONValue("BUFFERED")},
                         {"metadata", JSONValue(std::move(metadata))}};
    auto body = request("LOAD", requestId);
    body["autoplay"] = JSONValue(true);
    body["media"] = JSONValue(std::move(mediaInfo));
    return body;
}

JSONObject mediaStatus(int64_t requestId, std::optional<int64_t> mediaSessionId) {
    auto body = request("GET_STATUS", requestId);
    if (mediaSessionId) body["mediaSessionId"] = JSONValue(*mediaSessionId);
    return body;
}

JSONObject play(int64_t requestId, int64_t mediaSessionId) {
    return sessionRequest("PLAY", requestId, mediaSessionId);
}

JSONObject pause(int64_t requestId, int64_t mediaSessionId) {
    return sessionRequest("PAUSE", requestId, mediaSessionId);
}

JSONObject stop(int64_t requestId, int64_t mediaSessionId) {
    return sessionRequest("STOP", requestId, mediaSessionId);
}

JSONObject seek(int64_t requestId, int64_t mediaSessionId, int64_t positionMs) {
    auto body = sessionRequest("SEEK", requestId, mediaSessionId);
    body["currentTime"] = JSONValue(static_cast<double>(std::max<int64_t>(positionMs, 0)) / 1000.0);
    return body;
}

std::optional<std::string> type(const JSONObject& message) {
    auto* t = stringMember(message, "type");
    if (!t) return std::nullopt;
    return *t;
}

std::optional<int64_t> requestId(const JSONObject& message) {
    return scaled(member(message, "requestId"), 1);
}

std::optional<CastApp> mediaApp(const JSONObject& message) {
    if (!hasType(message, "RECEIVER_STATUS")) return std::nullopt;
    auto* status = objectMember(message, "status");
    auto* applications = status ? objectListMember(*status, "applications") : nullptr;
    if (!applications) return std::nullopt;
    for (const auto& entry : *applications) {
        const auto& app = *entry.asObject();
        auto* appId = stringMember(app, "appId");
        if (!appId || *appId != mediaReceiver) continue;
        auto* sessionId = stringMember(app, "sessionId");
        auto* transportId = stringMember(app, "transportId");
        if (!sessionId || !transportId) return std::nullopt;
        return CastApp{*sessionId, *transportId};
    }
    return std::nullopt;
}

std::optional<int64_t> volume(const JSONObject& message) {
    if (!hasType(message, "RECEIVER_STATUS")) return std::nullopt;
    auto* status = objectMember(message, "status");
    auto* volumeObject = status ? objectMember(*status, "volume") : nullptr;
    auto* level = volumeObject ? member(*volumeObject, "level") : nullptr;
    if (!level) return std::nullopt;
    auto value = level->doubleValue();
    if (!value) return std::nullopt;
    return fitted(std::round(*value * 100.0));
}

std::optional<CastMedia> media(const JSONObject& message) {
    if (!hasType(message, "MEDIA_STATUS")) return std::nullopt;
    auto* entries = objectListMember(message, "status");
    if (!entries || entries->empty())
        return CastMedia{std::nullopt, CastState::stopped, std::nullopt};
    const auto& first = *entries->front().asObject();
    CastMedia result;
    result.mediaSessionId = scaled(member(first, "mediaSessionId"), 1);
    if (auto* playerState = stringMember(first, "playerState")) result.state = state(*playerState);
    auto currentTime = scaled(member(first, "currentTime"), 1000);
    if (currentTime) {
        auto* mediaInfo = objectMember(first, "media");
        auto duration = mediaInfo ? scaled(member(*mediaInfo, "duration"), 1000) : std::nullopt;
        result.position = CastPosition{*currentTime, std::max<int64_t>(duration.value_or(0), 0)};
    }
    return result;
}

std::optional<CastState> state(std::optional<std::string_view> playerState) {
    if (!playerState) return std::nullopt;
    if (*playerState == "PLAYING") return CastState::playing;
    if (*playerState == "PAUSED") return CastState::paused;
    if (*playerState == "BUFFERING") return CastState::loading;
    if (*playerState == "IDLE") return CastState::stopped;
    return std::nullopt;
}

}  // namespace pontil::GoogleCast

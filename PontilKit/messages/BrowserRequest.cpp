#include "PontilKit/messages/BrowserRequest.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "PontilKit/base/TextTools.h"
#include "PontilKit/messages/Browser.h"

namespace pontil {

namespace {

constexpr size_t kMaxRequestId = 100;
constexpr size_t kMaxBrowserName = 100;
constexpr size_t kMaxTvTitle = 300;
constexpr size_t kMaxMime = 100;
constexpr size_t kMaxPlayers = 20;
constexpr size_t kMaxSafeName = 200;

const JSONValue* requestMember(const JSONObject& object, std::string_view key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &found->second;
}

const std::string* requestString(const JSONObject& object, std::string_view key) {
    auto* value = requestMember(object, key);
    return value ? value->asString() : nullptr;
}

// Whether the text has 1 to `limit` characters.
bool countWithin(const std::string& s, size_t limit) {
    auto count = text::characterCount(s, limit);
    return count && *count >= 1 && *count <= limit;
}

std::string cutTo(const std::string& s, size_t limit) {
    auto count = text::characterCount(s, limit);
    if (count && *count <= limit) return s;
    return text::firstCharacters(s, limit);
}

// UTF-16 units of valid UTF-8: one per scalar, two above U+FFFF.
size_t utf16Units(std::string_view s) {
    size_t units = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) ++units;
        if (c >= 0xF0) ++units;
    }
    return units;
}

bool isSchemeChar(char c, bool first) {
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The host and port of an authority as libcurl's parser accepts them: a
// bracketed IPv6 literal or a name without the characters it refuses, and
// an optional decimal port up to 65535.
bool acceptableAuthority(std::string_view authority) {
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host, port;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos || close < 2) return false;
        host = authority.substr(1, close - 1);
        if (host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
            return false;
        auto rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            hasPort = true;
            port = rest.substr(1);
        }
    } else {
        auto colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            hasPort = true;
            port = authority.substr(colon + 1);
        }
        if (host.find_first_of(" \r\n\t/:#?!@{}[]\\$'\"^`*<>=;,+&()%") != std::string_view::npos)
            return false;
    }
    if (host.empty()) return false;
    if (hasPort && !port.empty()) {
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        if (std::stoul(std::string(port)) > 65535) return false;
    }
    return true;
}

std::optional<BrowserRequest::Kind> helloKind(const JSONObject& o) {
    auto* browser = requestString(o, "browser");
    if (!browser || !countWithin(*browser, kMaxBrowserName)) return std::nullopt;
    return BrowserRequest::Hello{*browser};
}

std::optional<BrowserRequest::Kind> shareKind(const JSONObject& o) {
    auto* device = requestString(o, "device");
    if (!device || device->empty()) return std::nullopt;
    auto share = BrowserShare::fromJson(o);
    if (!share) return std::nullopt;
    return BrowserRequest::Share{*device, std::move(*share)};
}

// A call's or text's device: any string as it stands, else absent.
std::optional<std::string> targetDevice(const JSONObject& o) {
    if (auto* device = requestString(o, "device")) return *device;
    return std::nullopt;
}

std::optional<std::string> requestNumber(const JSONObject& o) {
    auto* number = requestString(o, "number");
    return number ? Browser::cleanNumber(*number) : std::nullopt;
}

std::optional<BrowserRequest::Kind> callKind(const JSONObject& o) {
    auto number = requestNumber(o);
    if (!number) return std::nullopt;
    return BrowserRequest::Call{targetDevice(o), *number};
}

std::optional<BrowserRequest::Kind> textKind(const JSONObject& o) {
    auto number = requestNumber(o);
    auto* body = requestString(o, "body");
    if (!number || !body || !countWithin(*body, BrowserRequest::maxText)) return std::nullopt;
    return BrowserRequest::Text{targetDevice(o), *number, *body};
}

std::optional<BrowserRequest::Kind> playOnTvKind(const JSONObject& o) {
    auto* tv = requestString(o, "tv");
    auto* urlText = requestString(o, "url");
    if (!tv || tv->empty() || !urlText) return std::nullopt;
    auto url = BrowserRequest::webUrl(*urlText);
    if (!url) return std::nullopt;
    auto* title = requestString(o, "title");
    std::optional<std::string> mime;
    if (auto* given = requestString(o, "mime")) mime = cutTo(*given, kMaxMime);
    return BrowserRequest::PlayOnTv{*tv, *url, title ? cutTo(*title, kMaxTvTitle) : "Video",
                                    std::move(mime)};
}

std::optional<BrowserRequest::Kind> mediaKind(const JSONObject& o) {
    auto* list = requestMember(o, "players");
    auto* players = list ? list->asArray() : nullptr;
    if (!players) return std::nullopt;
    BrowserRequest::Media media;
    for (const auto& element : *players) {
        auto* object = element.asObject();
        if (!object) continue;
        if (auto player = BrowserPlayer::fromJson(*object)) media.players.push_back(*player);
        if (media.players.size() == kMaxPlayers) break;
    }
    return media;
}

}  // namespace

std::optional<BrowserShare> BrowserShare::fromJson(const JSONObject& o) {
    if (auto* link = requestString(o, "link"))
        if (auto url = BrowserRequest::webUrl(*link)) return BrowserShare{Kind::link, *url, {}};
    if (auto* text = requestString(o, "text"); text && countWithin(*text, BrowserRequest::maxText))
        return BrowserShare{Kind::text, *text, {}};
    if (auto* file = requestString(o, "file"); file && !file->empty() && file->front() == '/')
        return BrowserShare{Kind::file, *file, {}};
    if (auto* fetch = requestString(o, "fetch")) {
        if (auto url = BrowserRequest::webUrl(*fetch)) {
            std::optional<std::string> name;
            if (auto* given = requestString(o, "name")) name = safeName(*given);
            return BrowserShare{Kind::fetch, *url, std::move(name)};
        }
    }
    return std::nullopt;
}

std::optional<std::string> BrowserShare::safeName(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    auto repaired = text::repairedUtf8(*name);
    std::string kept;
    const auto* s = reinterpret_cast<const uint8_t*>(repaired.data());
    int32_t length = int32_t(repaired.size()), at = 0;
    while (at < length) {
        int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(s, at, length, c);
        if (c == '/' || c == '\\' || c == ':') continue;
        auto category = u_charType(c);
        if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR) continue;
        kept.append(repaired, size_t(start), size_t(at - start));
    }
    // Spaces (Zs) and tabs at both ends.
    auto isBlankAt = [&](size_t begin, size_t end) {
        int32_t i = int32_t(begin);
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const uint8_t*>(kept.data()), i, int32_t(end), c);
        return std::pair(c == '\t' || u_charType(c) == U_SPACE_SEPARATOR, size_t(i));
    };
    size_t begin = 0;
    while (begin < kept.size()) {
        auto [blank, after] = isBlankAt(begin, kept.size());
        if (!blank) break;
        begin = after;
    }
    size_t end = kept.size();
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && (uint8_t(kept[start]) & 0xC0) == 0x80) --start;
        if (!isBlankAt(start, end).first) break;
        end = start;
    }
    kept = kept.substr(begin, end - begin);
    size_t dots = kept.find_first_not_of('.');
    kept.erase(0, dots == std::string::npos ? kept.size() : dots);
    if (kept.empty()) return std::nullopt;
    return cutTo(kept, kMaxSafeName);
}

std::optional<BrowserRequest> BrowserRequest::parse(std::string_view line) {
    auto value = JSONValue::decode(line);
    auto* o = value ? value->asObject() : nullptr;
    if (!o || o->empty()) return std::nullopt;
    auto* type = requestString(*o, "type");
    if (!type) return std::nullopt;
    std::optional<Kind> kind;
    if (*type == "hello") {
        kind = helloKind(*o);
    } else if (*type == "share") {
        kind = shareKind(*o);
    } else if (*type == "call") {
        kind = callKind(*o);
    } else if (*type == "text") {
        kind = textKind(*o);
    } else if (*type == "playOnTv") {
        kind = playOnTvKind(*o);
    } else if (*type == "media") {
        kind = mediaKind(*o);
    }
    if (!kind) return std::nullopt;
    BrowserRequest request{std::nullopt, std::move(*kind)};
    if (auto* id = requestString(*o, "id")) request.id = cutTo(*id, kMaxRequestId);
    return request;
}

std::optional<std::string> BrowserRequest::webUrl(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view s = *text;
    if (utf16Units(s) > maxUrl) return std::nullopt;
    // libcurl refuses white space and control characters anywhere.
    for (unsigned char c : s)
        if (c <= 0x20 || c == 0x7f) return std::nullopt;
    auto colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (size_t i = 0; i < colon; ++i)
        if (!isSchemeChar(s[i], i == 0)) return std::nullopt;
    auto scheme = text::asciiLowercased(s.substr(0, colon));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    auto rest = s.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);
    if (!acceptableAuthority(rest.substr(0, rest.find_first_of("/?#")))) return std::nullopt;
    return *text;
}

}  // namespace pontil

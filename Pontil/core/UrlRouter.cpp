#include "Pontil/core/UrlRouter.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cctype>

namespace pontil {

namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Nothing when a "%" is not followed by two hex digits or the bytes are no
// valid UTF-8.
std::optional<icu::UnicodeString> percentDecoded(std::string_view text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += char(high * 16 + low);
        i += 2;
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, bytes.data(), int32_t(bytes.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    status = U_ZERO_ERROR;
    icu::UnicodeString decoded;
    u_strFromUTF8(decoded.getBuffer(length + 1), length + 1, &length, bytes.data(),
                  int32_t(bytes.size()), &status);
    decoded.releaseBuffer(U_SUCCESS(status) ? length : 0);
    if (U_FAILURE(status)) return std::nullopt;
    return decoded;
}

bool dialable(UChar32 c) {
    return c == '+' || c == '*' || c == '#' ||
           u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace

UrlRouter::UrlRouter(std::shared_ptr<MainQueue> main, Actions actions)
    : main_(std::move(main)), actions_(std::make_shared<const Actions>(std::move(actions))) {}

void UrlRouter::open(std::vector<std::string> urls) {
    // The task holds the actions, not the router: it may run after the
    // router is gone.
    auto actions = actions_;
    main_->post([actions, urls = std::move(urls)] {
        UrlRouter router(nullptr, *actions);
        for (const auto& url : urls) router.route(url);
    });
}

std::optional<std::string> UrlRouter::scheme(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    auto name = url.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(name[0]))) return std::nullopt;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    return lowered(std::string(name));
}

std::optional<std::string> UrlRouter::host(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto rest = url.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    auto authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    if (!authority.empty() && authority[0] == '[') {
        auto close = authority.find(']');
        authority = close == std::string_view::npos ? "" : authority.substr(1, close - 1);
    } else {
        authority = authority.substr(0, authority.find(':'));
    }
    if (authority.empty()) return std::nullopt;
    return std::string(authority);
}

std::string UrlRouter::dialledNumber(std::string_view url) {
    auto decoded = percentDecoded(url.size() > 4 ? url.substr(4) : std::string_view());
    if (!decoded) return "";
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decoded->length();) {
        UChar32 c = decoded->char32At(i);
        if (dialable(c)) kept.append(c);
        i += U16_LENGTH(c);
    }
    std::string number;
    kept.toUTF8String(number);
    return number;
}

void UrlRouter::route(const std::string& url) const {
    const Actions& a = *actions_;
    auto kind = scheme(url);
    if (!kind) return;
    if (*kind == "tel") {
        if (a.dial) a.dial(dialledNumber(url));
        return;
    }
    if (*kind != "pontil") return;
    auto name = host(url);
    std::string action = name ? lowered(*name) : "";
    if (action == "open") {
        if (a.togglePanel) a.togglePanel();
    } else if (action == "ring" || action == "mirror") {
        auto primary = a.primaryId ? a.primaryId() : std::nullopt;
        const auto& act = action == "ring" ? a.ring : a.mirror;
        if (primary && act) act(*primary);
    } else if (a.shareHandOver) {
        a.shareHandOver(url);
    }
}

}  // namespace pontil

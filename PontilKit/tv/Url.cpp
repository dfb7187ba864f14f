#include "PontilKit/tv/Url.h"

#include <curl/curl.h>

#include <memory>

#include "PontilKit/base/TextTools.h"

namespace pontil {

namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

constexpr unsigned int parseFlags = CURLU_NON_SUPPORT_SCHEME;

std::optional<std::string> part(CURLU* h, CURLUPart which) {
    char* value = nullptr;
    if (curl_url_get(h, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

// curl stops at a NUL byte; such text is never a usable address.
bool hasNul(std::string_view s) {
    return s.find('\0') != std::string_view::npos;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    if (hasNul(text)) return std::nullopt;
    UrlHandle h(curl_url());
    if (!h) return std::nullopt;
    std::string copy(text);
    if (curl_url_set(h.get(), CURLUPART_URL, copy.c_str(), parseFlags) != CURLUE_OK) {
        return std::nullopt;
    }
    Url url;
    auto absolute = part(h.get(), CURLUPART_URL);
    auto scheme = part(h.get(), CURLUPART_SCHEME);
    if (!absolute || !scheme) return std::nullopt;
    url.absolute = std::move(*absolute);
    url.scheme = text::asciiLowercased(*scheme);
    std::string host = part(h.get(), CURLUPART_HOST).value_or("");
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    url.host = std::move(host);
    if (auto port = part(h.get(), CURLUPART_PORT)) {
        if (auto number = text::parseInt64(*port, false)) url.port = static_cast<int>(*number);
    }
    return url;
}

std::optional<std::string> Url::resolve(std::string_view base, std::string_view reference) {
    if (hasNul(base) || hasNul(reference)) return std::nullopt;
    UrlHandle h(curl_url());
    if (!h) return std::nullopt;
    std::string baseCopy(base), referenceCopy(reference);
    if (curl_url_set(h.get(), CURLUPART_URL, baseCopy.c_str(), parseFlags) != CURLUE_OK) {
        return std::nullopt;
    }
    // Setting a URL on a handle that already holds one resolves it relative
    // to the held one.
    if (curl_url_set(h.get(), CURLUPART_URL, referenceCopy.c_str(), parseFlags) != CURLUE_OK) {
        return std::nullopt;
    }
    return part(h.get(), CURLUPART_URL);
}

bool Url::hasHost(std::string_view address) const {
    return !host.empty() && text::equalsIgnoringAsciiCase(host, address);
}

}  // namespace pontil

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "PontilKit/tv/HttpHeaders.h"

namespace pontil {

// The head of a request a TV sends to the media server.
struct HttpRequestHead {
    std::string method;     // upper-cased
    std::string path;       // the request target as sent, query included
    HttpHeaderMap headers;  // lower-cased names, trimmed values

    // Gives nothing when the request line has fewer than two words. Sets no
    // size limit: the server bounds what it reads first.
    static std::optional<HttpRequestHead> parse(std::string_view text);

    friend bool operator==(const HttpRequestHead&, const HttpRequestHead&) = default;
};

}  // namespace pontil

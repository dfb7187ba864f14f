#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pontil {

// An absolute URL split into the parts the TV engine checks. Parsing and
// relative resolution follow RFC 3986 (libcurl's URL parser).
struct Url {
    std::string absolute;  // the whole URL, normalised
    std::string scheme;    // lower case
    std::string host;      // without the brackets of an IPv6 literal; may be empty
    std::optional<int> port;

    // Gives nothing unless the text is an absolute URL with a scheme.
    static std::optional<Url> parse(std::string_view text);

    // Resolves `reference` against the absolute `base`: an absolute
    // reference is taken as it stands, one starting with a slash replaces
    // the path, any other replaces the last path segment.
    static std::optional<std::string> resolve(std::string_view base, std::string_view reference);

    // True when the host names the given address (case-insensitive).
    bool hasHost(std::string_view address) const;
};

}  // namespace pontil

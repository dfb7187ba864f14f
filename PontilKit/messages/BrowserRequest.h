#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "PontilKit/base/JSONValue.h"
#include "PontilKit/messages/BrowserPlayer.h"

namespace pontil {

// The body of a browser's "share" request: a web address to open, a text, a
// file of this computer, or a web address to download and send as a file.
struct BrowserShare {
    enum class Kind { link, text, file, fetch };
    Kind kind = Kind::link;
    std::string value;                // the address, the text or the absolute path
    std::optional<std::string> name;  // a fetch's file name, already made safe

    friend bool operator==(const BrowserShare&, const BrowserShare&) = default;

    // The first of "link", "text", "file" and "fetch" that fits; nothing when
    // none does.
    static std::optional<BrowserShare> fromJson(const JSONObject& request);
    // A file name without slashes, backslashes, colons, control or format
    // characters, outer spaces and leading full stops, at most 200
    // characters; nothing when nothing is left.
    static std::optional<std::string> safeName(const std::optional<std::string>& name);
};

// One request line of a browser extension. Character counts are
// user-perceived characters unless UTF-16 units are named. A value; any
// thread.
struct BrowserRequest {
    static constexpr size_t maxText = 10'000;
    static constexpr size_t maxUrl = 8'192;  // UTF-16 units

    struct Hello {
        std::string browser;
        friend bool operator==(const Hello&, const Hello&) = default;
    };
    struct Share {
        std::string device;
        BrowserShare share;
        friend bool operator==(const Share&, const Share&) = default;
    };
    struct Call {
        std::optional<std::string> device;  // absent: the primary phone
        std::string number;                 // cleaned
        friend bool operator==(const Call&, const Call&) = default;
    };
    struct Text {
        std::optional<std::string> device;
        std::string number;
        std::string body;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct PlayOnTv {
        std::string tv;
        std::string url;
        std::string title;
        std::optional<std::string> mime;
        friend bool operator==(const PlayOnTv&, const PlayOnTv&) = default;
    };
    struct Media {
        std::vector<BrowserPlayer> players;
        friend bool operator==(const Media&, const Media&) = default;
    };
    using Kind = std::variant<Hello, Share, Call, Text, PlayOnTv, Media>;

    std::optional<std::string> id;  // at most 100 characters
    Kind kind;

    friend bool operator==(const BrowserRequest&, const BrowserRequest&) = default;

    // Nothing when the line is not a request by the line rules ("launch"
    // among them, which the host program keeps to itself).
    static std::optional<BrowserRequest> parse(std::string_view line);

    // The same text when it is an http or https address (any letter case)
    // with a host, of at most `maxUrl` UTF-16 units; else nothing.
    static std::optional<std::string> webUrl(const std::optional<std::string>& text);
};

}  // namespace pontil

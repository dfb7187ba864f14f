#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PontilKit/base/JSONValue.h"
#include "PontilKit/base/Result.h"
#include "PontilKit/messages/PhoneFiles.h"

namespace pontil {

// What the application and the phone-storage file system say to each other
// over the loopback bridge: one request line from the file system, one reply
// line back, and the endpoint file that tells the file system where the
// application listens. Both programs compile this, so its rules bind both.
//
// A line is compact JSON followed by one line feed; the JSON never holds a
// raw line feed. Decoders need every required key, read a missing key and a
// null alike as unset, ignore keys they don't know and refuse a known key of
// the wrong type. Plain values and pure functions: any thread.
namespace PhoneDriveMessage {

// The same six words the phone's own file packets use.
using Action = PhoneFiles::Action;

// One entry of the phone's storage.
struct Item {
    std::string path;  // absolute on the phone; "/" is the root
    bool isFolder = false;
    int64_t size = 0;
    int64_t modified = 0;  // milliseconds since 1970; below 1 when unknown

    std::string name() const;
    std::string parent() const;

    friend bool operator==(const Item&, const Item&) = default;
};

struct Request {
    std::string token;
    std::string phone;  // the phone's device id
    Action action = Action::list;
    std::string path;
    std::optional<std::string> to;    // a move's destination
    std::optional<std::string> file;  // an upload's staged local file

    friend bool operator==(const Request&, const Request&) = default;
};

// Every field optional: `error` exactly when the request failed.
struct Reply {
    static constexpr std::string_view offline = "offline";

    std::optional<std::string> error;
    std::optional<std::vector<Item>> files;
    std::optional<Item> file;
    std::optional<std::string> saved;  // a download's local file

    friend bool operator==(const Reply&, const Reply&) = default;
};

struct Endpoint {
    uint16_t port = 0;
    std::string token;

    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

JSONValue toJson(const Item& item);
JSONValue toJson(const Request& request);
JSONValue toJson(const Reply& reply);
JSONValue toJson(const Endpoint& endpoint);

std::optional<Item> itemFromJson(const JSONValue& value);
std::optional<Request> requestFromJson(const JSONValue& value);
std::optional<Reply> replyFromJson(const JSONValue& value);
std::optional<Endpoint> endpointFromJson(const JSONValue& value);

// One line: the compact JSON and a line feed.
std::string line(const Request& request);
std::string line(const Reply& reply);
// Decodes a line's text, without its line feed.
std::optional<Request> decodeRequest(std::string_view text);
std::optional<Reply> decodeReply(std::string_view text);

// Phone paths: the child `name` of `parent`, and the last component of a path
// and what is left without it. For "/" both are "/"; trailing slashes are
// not a component.
std::string join(std::string_view parent, std::string_view name);
std::string name(std::string_view path);
std::string parent(std::string_view path);

// Answers an environment variable's value.
using Environment = std::function<std::optional<std::string>(std::string_view)>;
std::optional<std::string> processEnvironment(std::string_view name);

// "Pontil/Files" in the user's data folder: $XDG_DATA_HOME when it is
// absolute, else ".local/share" under the home the user database gives (the
// file system may run with another $HOME), else under $HOME.
std::filesystem::path folder(const Environment& environment = processEnvironment);
std::filesystem::path endpointFile(const std::filesystem::path& folder);
std::filesystem::path uploads(const std::filesystem::path& folder);
std::filesystem::path downloads(const std::filesystem::path& folder);

// Writes "endpoint.json" in `folder`, making the folder (0700) when missing.
// The file holds a token, so it is owner-only from its creation: a 0600
// temporary file, synced and renamed over the old one, whatever the umask
// and whatever the old file's mode. Stops at the first failing step.
Result<void> save(const Endpoint& endpoint, const std::filesystem::path& folder);
// Nothing when the file is missing, unreadable, too large or undecodable.
std::optional<Endpoint> load(const std::filesystem::path& folder);

}  // namespace PhoneDriveMessage

}  // namespace pontil

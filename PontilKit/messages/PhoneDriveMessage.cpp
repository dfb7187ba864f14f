#include "PontilKit/messages/PhoneDriveMessage.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "PontilKit/base/BoundedFile.h"
#include "PontilKit/base/FileReplace.h"

namespace pontil {

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxEndpointFile = 64 * 1024;

// Reads the keys of one object; the first missing required key or wrongly
// typed key clears `ok`.
class Reader {
  public:
    explicit Reader(const JSONValue& value) : object_(value.asObject()), ok(object_ != nullptr) {}

    std::optional<std::string> string(std::string_view key, bool required) {
        const JSONValue* v = find(key, required);
        if (v && !v->asString()) ok = false;
        return v && v->asString() ? std::optional(*v->asString()) : std::nullopt;
    }
    std::optional<int64_t> integer(std::string_view key) {
        const JSONValue* v = find(key, true);
        auto i = v ? v->intValue() : std::nullopt;
        if (v && !i) ok = false;
        return i;
    }
    std::optional<bool> boolean(std::string_view key) {
        const JSONValue* v = find(key, true);
        auto b = v ? v->boolValue() : std::nullopt;
        if (v && !b) ok = false;
        return b;
    }
    // Null and a missing key alike give nothing.
    const JSONValue* find(std::string_view key, bool required) {
        const JSONValue* v = nullptr;
        if (object_) {
            auto it = object_->find(key);
            if (it != object_->end() && !it->second.isNull()) v = &it->second;
        }
        if (!v && required) ok = false;
        return v;
    }

  private:
    const JSONObject* object_;

  public:
    bool ok;
};

std::string encodedLine(const JSONValue& value) {
    // Only doubles can fail to encode, and no record holds one.
    std::string out = value.encoded().value_or("{}");
    out.push_back('\n');
    return out;
}

// Trailing slashes, except the root's own, are not part of the last component.
std::string_view trimmed(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

bool validUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t extra = c < 0x80           ? 0
                       : (c >> 5) == 0x06 ? 1
                       : (c >> 4) == 0x0E ? 2
                       : (c >> 3) == 0x1E ? 3
                                          : 4;
        if (extra > 3 || i + extra >= s.size()) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

std::optional<std::string> databaseHome() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? size_t(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    if (!entry.pw_dir || entry.pw_dir[0] != '/' || !validUtf8(entry.pw_dir)) return std::nullopt;
    return std::string(entry.pw_dir);
}

}  // namespace

std::string PhoneDriveMessage::Item::name() const {
    return PhoneDriveMessage::name(path);
}

std::string PhoneDriveMessage::Item::parent() const {
    return PhoneDriveMessage::parent(path);
}

JSONValue PhoneDriveMessage::toJson(const Item& item) {
    return JSONObject{{"path", item.path},
                      {"isFolder", item.isFolder},
                      {"size", item.size},
                      {"modified", item.modified}};
}

JSONValue PhoneDriveMessage::toJson(const Request& request) {
    JSONObject o{{"token", request.token},
                 {"phone", request.phone},
                 {"action", request.action.rawValue()},
                 {"path", request.path}};
    if (request.to) o["to"] = *request.to;
    if (request.file) o["file"] = *request.file;
    return o;
}

JSONValue PhoneDriveMessage::toJson(const Reply& reply) {
    JSONObject o;
    if (reply.error) o["error"] = *reply.error;
    if (reply.files) {
        JSONArray files;
        for (const auto& item : *reply.files) files.push_back(toJson(item));
        o["files"] = std::move(files);
    }
    if (reply.file) o["file"] = toJson(*reply.file);
    if (reply.saved) o["saved"] = *reply.saved;
    return o;
}

JSONValue PhoneDriveMessage::toJson(const Endpoint& endpoint) {
    return JSONObject{{"port", int64_t(endpoint.port)}, {"token", endpoint.token}};
}

std::optional<PhoneDriveMessage::Item> PhoneDriveMessage::itemFromJson(const JSONValue& value) {
    Reader r(value);
    auto path = r.string("path", true);
    auto isFolder = r.boolean("isFolder");
    auto size = r.integer("size");
    auto modified = r.integer("modified");
    if (!r.ok) return std::nullopt;
    return Item{*path, *isFolder, *size, *modified};
}

std::optional<PhoneDriveMessage::Request> PhoneDriveMessage::requestFromJson(
    const JSONValue& value) {
    Reader r(value);
    Request request;
    auto token = r.string("token", true);
    auto phone = r.string("phone", true);
    auto action = r.string("action", true);
    auto path = r.string("path", true);
    request.to = r.string("to", false);
    request.file = r.string("file", false);
    if (!r.ok) return std::nullopt;
    auto known = Action::fromRawValue(*action);
    if (!known) return std::nullopt;
    request.token = std::move(*token);
    request.phone = std::move(*phone);
    request.action = *known;
    request.path = std::move(*path);
    return request;
}

std::optional<PhoneDriveMessage::Reply> PhoneDriveMessage::replyFromJson(const JSONValue& value) {
    Reader r(value);
    Reply reply;
    reply.error = r.string("error", false);
    reply.saved = r.string("saved", false);
    if (const JSONValue* files = r.find("files", false)) {
        if (!files->asArray()) return std::nullopt;
        reply.files.emplace();
        for (const auto& entry : *files->asArray()) {
            auto item = itemFromJson(entry);
            if (!item) return std::nullopt;
            reply.files->push_back(std::move(*item));
        }
    }
    if (const JSONValue* file = r.find("file", false)) {
        reply.file = itemFromJson(*file);
        if (!reply.file) return std::nullopt;
    }
    if (!r.ok) return std::nullopt;
    return reply;
}

std::optional<PhoneDriveMessage::Endpoint> PhoneDriveMessage::endpointFromJson(
    const JSONValue& value) {
    Reader r(value);
    auto port = r.integer("port");
    auto token = r.string("token", true);
    if (!r.ok || *port < 0 || *port > 65535) return std::nullopt;
    return Endpoint{uint16_t(*port), std::move(*token)};
}

std::string PhoneDriveMessage::line(const Request& request) {
    return encodedLine(toJson(request));
}

std::string PhoneDriveMessage::line(const Reply& reply) {
    return encodedLine(toJson(reply));
}

std::optional<PhoneDriveMessage::Request> PhoneDriveMessage::decodeRequest(std::string_view text) {
    auto value = JSONValue::decode(text);
    return value ? requestFromJson(*value) : std::nullopt;
}

std::optional<PhoneDriveMessage::Reply> PhoneDriveMessage::decodeReply(std::string_view text) {
    auto value = JSONValue::decode(text);
    return value ? replyFromJson(*value) : std::nullopt;
}

std::string PhoneDriveMessage::join(std::string_view parent, std::string_view name) {
    std::string out(parent == "/" ? "" : parent);
    out.push_back('/');
    out.append(name);
    return out;
}

std::string PhoneDriveMessage::name(std::string_view path) {
    path = trimmed(path);
    if (path == "/") return "/";
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string PhoneDriveMessage::parent(std::string_view path) {
    path = trimmed(path);
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return "";
    if (slash == 0) return "/";
    return std::string(trimmed(path.substr(0, slash)));
}

std::optional<std::string> PhoneDriveMessage::processEnvironment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

fs::path PhoneDriveMessage::folder(const Environment& environment) {
    auto data = environment("XDG_DATA_HOME");
    fs::path base;
    if (data && !data->empty() && data->front() == '/') {
        base = *data;
    } else {
        auto home = databaseHome();
        if (!home) home = environment("HOME");
        base = fs::path(home && !home->empty() ? *home : "/") / ".local/share";
    }
    return base / "Pontil" / "Files";
}

fs::path PhoneDriveMessage::endpointFile(const fs::path& folder) {
    return folder / "endpoint.json";
}

fs::path PhoneDriveMessage::uploads(const fs::path& folder) {
    return folder / "Uploads";
}

fs::path PhoneDriveMessage::downloads(const fs::path& folder) {
    return folder / "Downloads";
}

Result<void> PhoneDriveMessage::save(const Endpoint& endpoint, const fs::path& folder) {
    if (auto made = makePrivateFolder(folder); !made) return made;
    auto text = toJson(endpoint).encoded();
    if (!text) return Unexpected(ProtocolError("could not encode the endpoint"));
    // A link there (a dotfiles manager's) stays and goes on naming the file,
    // followed only through folders of the user's no other user may change.
    if (auto failed = replaceLinkedFile(endpointFile(folder), *text))
        return Unexpected(ProtocolError("could not write the endpoint file: " + *failed));
    return {};
}

std::optional<PhoneDriveMessage::Endpoint> PhoneDriveMessage::load(const fs::path& folder) {
    auto text = BoundedFile::readText(endpointFile(folder), kMaxEndpointFile);
    auto value = text ? JSONValue::decode(*text) : std::nullopt;
    return value ? endpointFromJson(*value) : std::nullopt;
}

}  // namespace pontil

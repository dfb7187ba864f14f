#include "PontilKit/base/Defaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <system_error>

#include "PontilKit/base/BoundedFile.h"
#include "PontilKit/base/FileReplace.h"
#include "PontilKit/base/TextTools.h"

namespace pontil {

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(std::span<const uint8_t> in) {
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    if (size_t rest = in.size() - i) {
        uint32_t v = uint32_t(in[i]) << 16;
        if (rest == 2) v |= uint32_t(in[i + 1]) << 8;
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Strict standard base64 with padding, as base64Encode writes it.
std::optional<std::vector<uint8_t>> base64Decode(std::string_view in) {
    if (in.size() % 4 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(in.size() / 4 * 3);
    for (size_t i = 0; i < in.size(); i += 4) {
        bool last = i + 4 == in.size();
        int pad = 0;
        if (last && in[i + 3] == '=') pad = in[i + 2] == '=' ? 2 : 1;
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            if (k >= 4 - pad) {
                v <<= 6;
                continue;
            }
            int d = text::base64Digit(in[i + k]);
            if (d < 0) return std::nullopt;
            v = (v << 6) | uint32_t(d);
        }
        out.push_back(uint8_t(v >> 16));
        if (pad < 2) out.push_back(uint8_t(v >> 8));
        if (pad < 1) out.push_back(uint8_t(v));
    }
    return out;
}

// The settings file as it is reached at this moment: its folder made
// private and checked on its descriptor (openCheckedFolder), and a link at
// the file (a dotfiles setup) followed with every folder it leads through
// checked the same way (followCheckedLinks). Read and written only there:
// a folder another user may change, or put in place of the user's since
// the last look, gets nothing.
Result<CheckedPlace> settingsPlace(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    auto checked = openCheckedFolder(folder);
    if (!checked) return Unexpected(std::move(checked).error());
    return followCheckedLinks(*checked, file.filename().string(), file);
}

// Replaces `file` with `bytes` in its checked place: why it could not, or
// nothing.
std::optional<std::string> writeAtomically(const std::filesystem::path& file,
                                           std::string_view bytes) {
    auto place = settingsPlace(file);
    if (!place) return place.error().description();
    std::optional<std::string> failed;
    if (auto replaced = replaceFileAt(place->folder, place->name, bytes))
        failed = replaced->describe(realName(place->path()).string());
    ::close(place->folder);
    return failed;
}

// The settings file, read only in its checked place (settingsPlace) and
// only as a regular file of the user's: anything another user may have put
// there or chosen is unreadable, so the store trusts nothing from it and
// never writes over it. A missing folder is a missing file.
BoundedFile readSettings(const std::filesystem::path& file, size_t maxBytes) {
    BoundedFile result;
    auto unreadable = [&](std::string why) {
        result.found = BoundedFile::Found::unreadable;
        result.why = std::move(why);
        return result;
    };
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    struct stat about {};
    if (::stat(folder.c_str(), &about) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return result;
        return unreadable(std::strerror(errno));
    }
    auto place = settingsPlace(file);
    if (!place)
        return unreadable(place.error().fileError() == ENOENT
                              ? "a link to something that is not there"
                              : place.error().description());
    auto read = BoundedFile::read(place->path(), maxBytes, BoundedFile::Links::refuse,
                                  BoundedFile::Owner::user);
    if (place->linked && read.found == BoundedFile::Found::missing)
        read = unreadable("a link to something that is not there");
    ::close(place->folder);
    return read;
}

}  // namespace

bool Defaults::writeFile(const std::filesystem::path& file, std::string_view bytes) {
    return !writeAtomically(file, bytes);
}

Defaults::Defaults(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}

std::shared_ptr<Defaults> Defaults::inMemory() {
    return std::shared_ptr<Defaults>(new Defaults(std::nullopt));
}

// The same file however it is spelt: absolute, with symbolic links of the
// part that exists resolved.
std::filesystem::path Defaults::fileKey(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    if (ec) return file.lexically_normal();
    std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : canonical;
}

// One store per file and process: each store writes back its whole
// dictionary, so two over one file would drop each other's changes.
std::shared_ptr<Defaults> Defaults::atPath(std::filesystem::path file) {
    struct Registry {
        std::mutex lock;
        std::map<std::filesystem::path, std::weak_ptr<Defaults>> stores;
    };
    static Registry* registry = new Registry;  // never destroyed: usable until exit
    std::filesystem::path key = fileKey(file);
    std::lock_guard guard(registry->lock);
    auto& slot = registry->stores[key];
    if (auto open = slot.lock()) return open;
    std::erase_if(registry->stores,
                  [&](const auto& entry) { return entry.first != key && entry.second.expired(); });

    auto store = std::shared_ptr<Defaults>(new Defaults(file));
    auto read = readSettings(file, kMaxFileBytes);
    if (read.whole()) {
        if (auto decoded = JSONValue::decode(read.text); decoded && decoded->asObject())
            store->values_ = std::move(*decoded->asObject());
        else
            store->corrupt_ = true;
    } else if (read.unreadable()) {
        // The user's pairings may be in there: written over, they would be
        // lost for a file that was only out of reach for a while.
        store->keptInMemory_ = "could not read " + file.string() + " (" + read.why +
                               "); changes are kept in memory only";
    }
    slot = store;
    return store;
}

std::filesystem::path Defaults::standardPath() {
    std::filesystem::path config;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        config = std::filesystem::path(home && home[0] ? home : ".") / ".config";
    }
    return config / "Pontil" / "defaults.json";
}

std::shared_ptr<Defaults> Defaults::standard() {
    return atPath(standardPath());
}

std::optional<std::string> Defaults::keptInMemory() const {
    std::lock_guard guard(lock_);
    return keptInMemory_;
}

bool Defaults::persistLocked() {
    if (!path_) return true;
    if (keptInMemory_) {
        unsaved_ = true;
        return false;
    }
    std::string text;
    std::optional<std::string> failed;
    std::optional<CheckedPlace> place;
    if (!JSONValue::encodeObject(text, values_)) {
        failed = "could not encode the settings";
    } else if (auto found = settingsPlace(*path_)) {
        // A link (a dotfiles manager's) stays and goes on naming the file.
        place = std::move(*found);
    } else {
        failed = found.error().description();
    }
    if (place && corrupt_) {
        // What could not be read is set aside whole rather than lost, under
        // a name nothing holds yet: an earlier copy (or a link there) stays.
        if (auto aside = moveAside(place->path(), ".corrupt")) {
            corrupt_ = false;
            // Named as the user spelt the settings' path, unless a link led
            // elsewhere.
            if (*aside)
                setAside_ =
                    place->linked ? realName(**aside) : path_->parent_path() / (*aside)->filename();
        } else {
            const int code = aside.error().fileError().value_or(EIO);
            failed = "could not set " + realName(place->path()).string() +
                     " aside: " + std::strerror(code);
        }
    }
    if (place && !failed) {
        text.push_back('\n');
        if (auto replaced = replaceFileAt(place->folder, place->name, text))
            failed = replaced->describe(realName(place->path()).string());
    }
    if (place) ::close(place->folder);
    unsaved_ = failed.has_value();
    writeFailure_ = std::move(failed);
    return !unsaved_;
}

bool Defaults::persistAndTell(std::unique_lock<std::mutex>& guard) {
    const auto failedBefore = writeFailure_;
    const auto asideBefore = setAside_;
    const bool written = persistLocked();
    if (!watcher_ || (writeFailure_ == failedBefore && setAside_ == asideBefore)) return written;
    auto watcher = watcher_;
    guard.unlock();
    watcher();
    return written;
}

void Defaults::watchWrites(std::function<void()> changed) {
    std::lock_guard guard(lock_);
    watcher_ = std::move(changed);
}

std::optional<std::string> Defaults::writeFailure() const {
    std::lock_guard guard(lock_);
    return writeFailure_;
}

std::optional<std::filesystem::path> Defaults::setAside() const {
    std::lock_guard guard(lock_);
    return setAside_;
}

std::optional<JSONValue> Defaults::value(std::string_view key) const {
    std::lock_guard guard(lock_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

bool Defaults::set(std::string_view key, JSONValue value) {
    std::unique_lock guard(lock_);
    values_.insert_or_assign(std::string(key), std::move(value));
    return persistAndTell(guard);
}

bool Defaults::remove(std::string_view key) {
    std::unique_lock guard(lock_);
    auto it = values_.find(key);
    if (it != values_.end()) values_.erase(it);
    return persistAndTell(guard);
}

bool Defaults::update(std::string_view key,
                      const std::function<void(std::optional<JSONValue>&)>& change) {
    std::unique_lock guard(lock_);
    auto it = values_.find(key);
    std::optional<JSONValue> before;
    if (it != values_.end()) before = it->second;
    std::optional<JSONValue> current = before;
    change(current);
    // An unchanged value is not written again (each write is an fsync),
    // unless the file still lacks an earlier change.
    if (current == before && !unsaved_) return true;
    if (current) {
        if (it != values_.end()) {
            it->second = std::move(*current);
        } else {
            values_.emplace(std::string(key), std::move(*current));
        }
    } else if (it != values_.end()) {
        values_.erase(it);
    }
    return persistAndTell(guard);
}

std::optional<std::string> Defaults::string(std::string_view key) const {
    auto v = value(key);
    return v ? v->stringValue() : std::nullopt;
}

std::optional<int64_t> Defaults::integer(std::string_view key) const {
    auto v = value(key);
    return v ? v->intValue() : std::nullopt;
}

std::optional<double> Defaults::real(std::string_view key) const {
    auto v = value(key);
    return v ? v->doubleValue() : std::nullopt;
}

std::optional<bool> Defaults::boolean(std::string_view key) const {
    auto v = value(key);
    return v ? v->boolValue() : std::nullopt;
}

std::optional<Defaults::Bytes> Defaults::data(std::string_view key) const {
    auto v = value(key);
    return v ? asData(*v) : std::nullopt;
}

bool Defaults::setData(std::string_view key, std::span<const uint8_t> bytes) {
    return set(key, dataValue(bytes));
}

JSONValue Defaults::dataValue(std::span<const uint8_t> bytes) {
    return JSONObject{{std::string(dataTag), JSONValue(base64Encode(bytes))}};
}

std::optional<Defaults::Bytes> Defaults::asData(const JSONValue& value) {
    const JSONObject* object = value.asObject();
    if (!object || object->size() != 1) return std::nullopt;
    auto it = object->find(dataTag);
    if (it == object->end() || !it->second.asString()) return std::nullopt;
    return base64Decode(*it->second.asString());
}

}  // namespace pontil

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

// Makes `file`'s folder private, made when missing: why it could not, or
// nothing.
std::optional<std::string> privateFolderOf(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    if (auto made = makePrivateFolder(folder); !made) return made.error().description();
    return std::nullopt;
}

// Replaces `file` with `bytes`, its folder made first: why it could not,
// or nothing.
std::optional<std::string> writeAtomically(const std::filesystem::path& file,
                                           std::string_view bytes) {
    if (auto failed = privateFolderOf(file)) return failed;
    if (auto failed = replaceFile(file, bytes)) return failed->describe(file.string());
    return std::nullopt;
}

// The settings file, read only through a folder checked on its descriptor
// (openCheckedFolder; for a link at the file, the folder it leads into,
// openLinkedFolder) and only as a regular file of the user's: anything
// another user may have put there or chosen is unreadable, so the store
// trusts nothing from it and never writes over it. A missing folder is a
// missing file.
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
    auto checked = openCheckedFolder(folder);
    if (!checked) return unreadable(checked.error().description());
    const std::filesystem::path through = "/proc/self/fd/" + std::to_string(*checked);
    auto read = BoundedFile::read(through / file.filename(), maxBytes, BoundedFile::Links::refuse,
                                  BoundedFile::Owner::user);
    struct stat link {};
    if (read.unreadable() &&
        ::fstatat(*checked, file.filename().c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(link.st_mode)) {
        // A link of the user's (a dotfiles setup): the file it leads to is
        // read from its own folder, checked the same way.
        auto target = linkedFile(realName(through / file.filename()));
        if (!target) {
            read = unreadable("the links at it go round in circles");
        } else if (auto into = openLinkedFolder(target->parent_path()); !into) {
            read = unreadable(into.error().fileError() == ENOENT
                                  ? "a link to something that is not there"
                                  : into.error().description());
        } else {
            read =
                BoundedFile::read(std::filesystem::path("/proc/self/fd/" + std::to_string(*into)) /
                                      target->filename(),
                                  maxBytes, BoundedFile::Links::refuse, BoundedFile::Owner::user);
            if (read.found == BoundedFile::Found::missing)
                read = unreadable("a link to something that is not there");
            ::close(*into);
        }
    }
    ::close(*checked);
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
    // A link (a dotfiles manager's) stays and goes on naming the file.
    auto target = linkedFile(*path_);
    std::string text;
    std::optional<std::string> failed;
    if (!target)
        failed = "could not follow the links at " + path_->string();
    else if (!JSONValue::encodeObject(text, values_))
        failed = "could not encode the settings";
    // The folders a link leads to are the user's to make and to set. Checked
    // first, so nothing is moved where nothing can be written.
    else if (*target == *path_)
        failed = privateFolderOf(*target);
    if (!failed && corrupt_) {
        // What could not be read is set aside whole rather than lost, under
        // a name nothing holds yet: an earlier copy (or a link there) stays.
        if (auto aside = moveAside(*target, ".corrupt")) {
            corrupt_ = false;
            if (*aside) setAside_ = **aside;
        } else {
            failed = aside.error().description();
        }
    }
    if (!failed) {
        text.push_back('\n');
        if (auto replaced = replaceFile(*target, text))
            failed = replaced->describe(target->string());
    }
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

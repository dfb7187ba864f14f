#include "PontilFiles/DriveState.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Pontil/platform/GlobMimeTypes.h"
#include "PontilKit/base/BoundedFile.h"
#include "PontilKit/base/FileReplace.h"
#include "PontilKit/base/JSONValue.h"
#include "PontilKit/base/ProtocolError.h"

namespace pontil {

namespace {

namespace fs = std::filesystem;
using Item = PhoneDriveMessage::Item;

// Dates in the file are seconds since 2001-01-01 00:00:00 UTC, with fraction.
constexpr double kReferenceDate = 978'307'200.0;

double referenceSeconds(std::chrono::system_clock::time_point moment) {
    auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(moment.time_since_epoch()).count();
    return double(nanos) / 1e9 - kReferenceDate;
}

// Counts forks, so that a child refills its copy of the random bytes
// below instead of handing out the identifiers its parent will.
std::atomic<unsigned> identifierForks{0};

// Random bytes for identifiers, taken from the system's secure generator
// many identifiers at a time: one call per identifier was a third of a
// large folder's first listing. Each thread has its own, so none is shared.
class IdentifierBytes {
  public:
    void take(unsigned char* out, size_t count) {
        static std::once_flag watchForks;
        std::call_once(watchForks, [] {
            ::pthread_atfork(nullptr, nullptr, [] { identifierForks.fetch_add(1); });
        });
        const unsigned forks = identifierForks.load();
        if (used_ + count > sizeof bytes_ || forks != forks_) {
            if (RAND_bytes(bytes_, sizeof bytes_) != 1) throw ProtocolError("no random source");
            used_ = 0;
            forks_ = forks;
        }
        std::memcpy(out, bytes_ + used_, count);
        used_ += count;
    }

  private:
    unsigned char bytes_[4096];
    size_t used_ = sizeof bytes_;
    unsigned forks_ = 0;
};

std::string newIdentifier() {
    static thread_local IdentifierBytes random;
    unsigned char b[16];
    random.take(b, sizeof b);
    b[6] = (b[6] & 0x0F) | 0x40;
    b[8] = (b[8] & 0x3F) | 0x80;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 0x0F]);
    }
    return out;
}

// Whether `path` is `root` or lies below it.
bool atOrBelow(std::string_view path, std::string_view root) {
    return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

// The keys of an ordered map at or below `root`: the key itself and the run
// of keys that start with root + "/", which sort together.
template <class Map, class Visit>
void forEachAtOrBelow(Map& map, const std::string& root, Visit visit) {
    std::vector<typename Map::iterator> hits;
    if (auto exact = map.find(root); exact != map.end()) hits.push_back(exact);
    const std::string prefix = root + "/";
    for (auto it = map.lower_bound(prefix); it != map.end() && it->first.starts_with(prefix); ++it)
        hits.push_back(it);
    for (auto it : hits) visit(it);
}

// The state file's text, written straight into one growing buffer: a state
// of 100,000 identifiers is several MiB, rewritten on every change.
class StateWriter {
  public:
    explicit StateWriter(size_t expected) : data_(new char[expected]), capacity_(expected) {}

    void raw(std::string_view text) {
        ensure(text.size());
        std::memcpy(data_.get() + size_, text.data(), text.size());
        size_ += text.size();
    }
    void ch(char c) {
        ensure(1);
        data_[size_++] = c;
    }
    // JSON escapes, and every solidus escaped too, as the file's writers do.
    void string(std::string_view s) {
        ensure(s.size() * 6 + 2);
        char* p = data_.get() + size_;
        *p++ = '"';
        for (char raw : s) {
            auto c = static_cast<unsigned char>(raw);
            if (c >= 0x20 && c != '"' && c != '\\' && c != '/') {
                *p++ = raw;
                continue;
            }
            *p++ = '\\';
            switch (c) {
                case '"':
                    *p++ = '"';
                    break;
                case '\\':
                    *p++ = '\\';
                    break;
                case '/':
                    *p++ = '/';
                    break;
                case '\n':
                    *p++ = 'n';
                    break;
                case '\r':
                    *p++ = 'r';
                    break;
                case '\t':
                    *p++ = 't';
                    break;
                case '\b':
                    *p++ = 'b';
                    break;
                case '\f':
                    *p++ = 'f';
                    break;
                default: {
                    static constexpr char kHex[] = "0123456789abcdef";
                    *p++ = 'u';
                    *p++ = '0';
                    *p++ = '0';
                    *p++ = kHex[c >> 4];
                    *p++ = kHex[c & 0x0F];
                }
            }
        }
        *p++ = '"';
        size_ = size_t(p - data_.get());
    }
    void integer(int64_t value) {
        ensure(24);
        auto [end, error] = std::to_chars(data_.get() + size_, data_.get() + size_ + 24, value);
        size_ = size_t(end - data_.get());
    }
    void item(const Item& item) {
        raw("{\"isFolder\":");
        raw(item.isFolder ? "true" : "false");
        raw(",\"modified\":");
        integer(item.modified);
        raw(",\"path\":");
        string(item.path);
        raw(",\"size\":");
        integer(item.size);
        ch('}');
    }
    std::string_view text() const { return {data_.get(), size_}; }

  private:
    void ensure(size_t more) {
        if (size_ + more <= capacity_) return;
        size_t capacity = std::max(capacity_ * 2, size_ + more);
        std::unique_ptr<char[]> grown(new char[capacity]);
        std::memcpy(grown.get(), data_.get(), size_);
        data_ = std::move(grown);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    size_t capacity_;
    size_t size_ = 0;
};

const JSONValue* member(const JSONObject& object, std::string_view key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &found->second;
}

// Far beyond the state of any phone's storage; a larger file is not read.
constexpr size_t kMaxStateBytes = 64 * 1024 * 1024;

}  // namespace

std::string DriveState::newUuid() {
    return newIdentifier();
}

DriveState::DriveState(const std::string& domain, Options options)
    : clock_(std::move(options.clock)), types_(std::move(options.types)) {
    if (!types_) types_ = std::make_shared<GlobMimeTypes>();
    auto folder = options.folder / "State";
    (void)makePrivateFolder(folder);
    file_ = folder / fileName(domain);
    load();
}

std::string DriveState::fileName(std::string_view domain) {
    std::string out = "drive-";
    int32_t at = 0;
    const auto length = int32_t(domain.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(domain.data());
    while (at < length) {
        int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        if (c < 0) return "drive-phone.json";
        if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) {
            out.append(domain.substr(size_t(start), size_t(at - start)));
            continue;
        }
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (int32_t i = start; i < at; ++i) {
            out.push_back('%');
            out.push_back(kHex[bytes[i] >> 4]);
            out.push_back(kHex[bytes[i] & 0x0F]);
        }
    }
    return out + ".json";
}

void DriveState::load() {
    auto read = BoundedFile::read(file_, kMaxStateBytes);
    // Out of reach is not missing: the identifiers the file manager holds
    // are in there, so it is never written over; changes stay in memory.
    keptInMemory_ = read.unreadable();
    if (!read.whole()) return;
    auto value = JSONValue::decode(read.text);
    auto top = value ? value->asObject() : nullptr;
    if (!top) return;
    auto ids = member(*top, "ids");
    auto folders = member(*top, "folders");
    auto anchor = member(*top, "anchor");
    if (!ids || !ids->asObject() || !folders || !folders->asObject() || !anchor) return;
    auto counter = anchor->intValue();
    if (!counter) return;
    std::unordered_map<std::string, std::string> readIds;
    for (const auto& [id, path] : *ids->asObject()) {
        if (!path.asString()) return;
        readIds.emplace(id, *path.asString());
    }
    std::map<std::string, Folder> readFolders;
    for (const auto& [path, entry] : *folders->asObject()) {
        auto object = entry.asObject();
        if (!object) return;
        auto items = member(*object, "items");
        auto seen = member(*object, "seen");
        if (!items || !items->asArray() || !seen || !seen->doubleValue()) return;
        Folder folder;
        folder.seen = *seen->doubleValue();
        for (const auto& item : *items->asArray()) {
            auto read = PhoneDriveMessage::itemFromJson(item);
            if (!read) return;
            folder.items.push_back(std::move(*read));
        }
        readFolders.emplace(path, std::move(folder));
    }
    ids_ = std::move(readIds);
    folders_ = std::move(readFolders);
    anchor_ = *counter;
    for (const auto& [id, path] : ids_) paths_.emplace(path, id);
}

std::string DriveState::anchor() const {
    std::lock_guard guard(lock_);
    return std::to_string(anchor_);
}

std::vector<std::string> DriveState::watchedFolders() const {
    std::vector<std::pair<double, const std::string*>> order;
    std::lock_guard guard(lock_);
    order.reserve(folders_.size());
    for (const auto& [path, folder] : folders_) order.emplace_back(folder.seen, &path);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> out;
    for (size_t i = 0; i < order.size() && i < kWatchedLimit; ++i) out.push_back(*order[i].second);
    return out;
}

std::optional<std::string> DriveState::path(std::string_view identifier) const {
    if (identifier == DriveItem::kRootContainer) return "/";
    std::lock_guard guard(lock_);
    auto found = ids_.find(std::string(identifier));
    if (found == ids_.end()) return std::nullopt;
    return found->second;
}

std::string DriveState::identifier(const std::string& path) {
    if (path == "/") return std::string(DriveItem::kRootContainer);
    std::lock_guard guard(lock_);
    return identifierLocked(path);
}

std::string DriveState::identifierLocked(const std::string& path) {
    // The root is never stored, whoever names it.
    if (path == "/") return std::string(DriveItem::kRootContainer);
    auto at = paths_.lower_bound(path);
    if (at != paths_.end() && at->first == path) return at->second;
    // Never one another path already has, however unlikely a repeat is.
    std::string id;
    do id = newIdentifier();
    while (!ids_.try_emplace(id, path).second);
    paths_.emplace_hint(at, path, id);
    return id;
}

std::optional<Item> DriveState::cached(const std::string& path) const {
    if (path == "/") return std::nullopt;
    auto parent = PhoneDriveMessage::parent(path);
    std::lock_guard guard(lock_);
    auto folder = folders_.find(parent);
    if (folder == folders_.end()) return std::nullopt;
    for (const auto& entry : folder->second.items)
        if (entry.path == path) return entry;
    return std::nullopt;
}

DriveItem DriveState::item(const Item& entry) {
    auto id = identifier(entry.path);
    auto parent = identifier(entry.parent());
    return DriveItem(entry, std::move(id), std::move(parent), *types_);
}

DriveState::Change DriveState::listed(const std::string& folder, std::vector<Item> items) {
    Change change;
    std::lock_guard guard(lock_);
    auto cachedFolder = folders_.find(folder);
    if (cachedFolder == folders_.end()) {
        change.updated = items;
    } else {
        const auto& old = cachedFolder->second.items;
        std::unordered_map<std::string_view, const Item*> oldByPath;
        oldByPath.reserve(old.size());
        bool repeats = false;
        for (const auto& entry : old) repeats |= !oldByPath.emplace(entry.path, &entry).second;
        std::unordered_map<std::string_view, bool> newPaths;
        newPaths.reserve(items.size());
        for (const auto& entry : items) {
            newPaths.emplace(entry.path, true);
            auto was = oldByPath.find(entry.path);
            // An equal old entry has the same path; only a listing that
            // repeated a path needs the whole search.
            bool same = was != oldByPath.end() &&
                        (*was->second == entry ||
                         (repeats && std::find(old.begin(), old.end(), entry) != old.end()));
            if (!same) change.updated.push_back(entry);
        }
        std::vector<std::string> gone;
        for (const auto& entry : old)
            if (!newPaths.count(entry.path)) gone.push_back(entry.path);
        for (const auto& path : gone) {
            auto id = paths_.find(path);
            if (id != paths_.end()) change.deleted.push_back(id->second);
            forgetLocked(path);
        }
    }
    ids_.reserve(ids_.size() + items.size());
    for (const auto& entry : items) identifierLocked(entry.path);
    folders_[folder] = Folder{std::move(items), referenceSeconds(clock_())};
    trimLocked();
    if (!change.isEmpty()) ++anchor_;
    writeLocked();
    return change;
}

void DriveState::forgetLocked(const std::string& path) {
    forEachAtOrBelow(paths_, path, [&](auto it) {
        ids_.erase(it->second);
        paths_.erase(it);
    });
    forEachAtOrBelow(folders_, path, [&](auto it) { folders_.erase(it); });
}

void DriveState::removeFromParentLocked(const std::string& path) {
    auto parent = folders_.find(PhoneDriveMessage::parent(path));
    if (parent == folders_.end()) return;
    std::erase_if(parent->second.items, [&](const Item& entry) { return entry.path == path; });
}

void DriveState::trimLocked() {
    if (folders_.size() <= kCachedLimit) return;
    std::vector<std::pair<double, std::map<std::string, Folder>::iterator>> order;
    order.reserve(folders_.size());
    for (auto it = folders_.begin(); it != folders_.end(); ++it)
        order.emplace_back(it->second.seen, it);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = kCachedLimit; i < order.size(); ++i) folders_.erase(order[i].second);
}

std::optional<std::string> DriveState::vanished(const std::string& path) {
    std::lock_guard guard(lock_);
    std::optional<std::string> had;
    if (auto found = paths_.find(path); found != paths_.end()) had = found->second;
    forgetLocked(path);
    removeFromParentLocked(path);
    ++anchor_;
    writeLocked();
    return had;
}

void DriveState::stored(const Item& entry) {
    std::lock_guard guard(lock_);
    identifierLocked(entry.path);
    auto parent = folders_.find(entry.parent());
    if (parent != folders_.end()) {
        auto& items = parent->second.items;
        std::erase_if(items, [&](const Item& old) { return old.path == entry.path; });
        items.push_back(entry);
    }
    writeLocked();
}

void DriveState::moved(const std::string& from, const std::string& to) {
    auto rewritten = [&](const std::string& path) { return to + path.substr(from.size()); };
    std::lock_guard guard(lock_);
    // Every identifier at or below `from`, also one another identifier has
    // taken the path of, now names the new path.
    for (auto& [id, path] : ids_)
        if (atOrBelow(path, from)) path = rewritten(path);
    // The path map follows the identifiers that held the old paths; a new
    // path's earlier identifier loses the path to them.
    std::vector<std::pair<std::string, std::string>> moving;
    forEachAtOrBelow(paths_, from, [&](auto it) {
        moving.emplace_back(rewritten(it->first), it->second);
        paths_.erase(it);
    });
    for (auto& [path, id] : moving) paths_[path] = std::move(id);
    removeFromParentLocked(from);
    std::vector<std::pair<std::string, Folder>> listings;
    forEachAtOrBelow(folders_, from, [&](auto it) {
        listings.emplace_back(rewritten(it->first), std::move(it->second));
        folders_.erase(it);
    });
    for (auto& [path, folder] : listings) folders_[path] = std::move(folder);
    writeLocked();
}

void DriveState::deleted(const std::string& path) {
    std::lock_guard guard(lock_);
    forgetLocked(path);
    removeFromParentLocked(path);
    writeLocked();
}

void DriveState::save() {
    std::lock_guard guard(lock_);
    writeLocked();
}

std::string DriveState::encoded() const {
    std::lock_guard guard(lock_);
    return encodedLocked();
}

// The text is handed to `use` straight from the writer's buffer: a write
// of a large state then copies it no more than it must.
template <class Use>
void DriveState::encodeLocked(Use&& use) const {
    size_t entries = 0;
    for (const auto& [path, folder] : folders_) entries += folder.items.size();
    StateWriter out(256 + ids_.size() * 96 + entries * 112);
    out.raw("{\"anchor\":");
    out.integer(anchor_);
    out.raw(",\"folders\":{");
    bool first = true;
    for (const auto& [path, folder] : folders_) {
        if (!first) out.ch(',');
        first = false;
        out.string(path);
        out.raw(":{\"items\":[");
        for (size_t i = 0; i < folder.items.size(); ++i) {
            if (i) out.ch(',');
            out.item(folder.items[i]);
        }
        out.raw("],\"seen\":");
        std::string seen;
        // A finite double always encodes.
        if (!JSONValue(folder.seen).encode(seen)) seen = "0";
        out.raw(seen);
        out.ch('}');
    }
    out.raw("},\"ids\":{");
    first = true;
    for (const auto& [id, path] : ids_) {
        if (!first) out.ch(',');
        first = false;
        out.string(id);
        out.ch(':');
        out.string(path);
    }
    out.raw("}}");
    use(out.text());
}

std::string DriveState::encodedLocked() const {
    std::string text;
    encodeLocked([&text](std::string_view encoded) { text = encoded; });
    return text;
}

void DriveState::writeLocked() const {
    // A failed write leaves the old file; the next change writes again.
    if (keptInMemory_) return;
    encodeLocked([this](std::string_view text) { replaceFile(file_, text, 0600); });
}

}  // namespace pontil

#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "PontilKit/base/JSONValue.h"

namespace pontil {

// The per-user settings store: one JSON object of key to value, kept in
// memory and, for the file-backed store, written through to disk on every
// change. Values keep their JSON kinds; binary data is held in a tagged
// form, an object whose only member is "$data" with the bytes in base64, so
// the file stays plain JSON.
//
// Every operation takes the store's one lock. Writes replace the file
// atomically (a fresh 0600 temporary file, fsync, rename), so a crash leaves
// either the old or the new file, never a torn one.
class Defaults {
  public:
    using Bytes = std::vector<uint8_t>;
    static constexpr std::string_view dataTag = "$data";
    // Settings are kilobytes; a larger file is not read, so what it would
    // cost in memory (several times its size, for the program's life) stays
    // bounded.
    static constexpr size_t kMaxFileBytes = 1024 * 1024;

    // A store that lives in memory only (tests, or no writable home).
    static std::shared_ptr<Defaults> inMemory();
    // The store backed by `file`: one per file and process, shared by every
    // caller while any holds it, read from the file when first opened. A
    // missing file starts empty. A malformed one also starts empty; at the
    // next write it is kept beside as "<file>.corrupt" (".corrupt.2", ... when
    // that name is taken, so an earlier copy stays). Something there that
    // could not be read whole (no regular file, followed through symbolic
    // links; larger than kMaxFileBytes; no permission; a read error) is never
    // written over: the store then keeps its changes in memory only. A link
    // at `file` is written through to the file it names. Each write checks
    // the way again, as the read did (the folder on its descriptor, every
    // folder a link leads through) and goes in relative to the folder it
    // checked; a place that fails gets nothing, and writeFailure() says why.
    static std::shared_ptr<Defaults> atPath(std::filesystem::path file);
    // The user's store at standardPath(), shared the same way.
    static std::shared_ptr<Defaults> standard();
    // $XDG_CONFIG_HOME/Pontil/defaults.json, with ~/.config when the
    // variable is unset or not an absolute path.
    static std::filesystem::path standardPath();
    // The writer every store file goes through: replaces `file` with
    // `bytes` atomically, 0600 from the start, in a folder private to the
    // user, checked at the moment of the write (openCheckedFolder: made 0700
    // when missing, narrowed when wider and Pontil's own, never a shared or
    // foreign one; a link to a folder of the user's that only the user may
    // write serves as it is; a link at the file followed with each folder
    // on its way checked).
    // False when any step failed (the old file then stays).
    static bool writeFile(const std::filesystem::path& file, std::string_view bytes);

    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    std::optional<JSONValue> value(std::string_view key) const;
    // The setters answer whether the change reached the file (always true
    // for the in-memory store). The change stays in memory either way, and
    // writeFailure() says why it did not.
    bool set(std::string_view key, JSONValue value);
    bool remove(std::string_view key);
    // One read-modify-write of a key under the store's lock, written once,
    // and not at all when `change` leaves the value as it was (and the file
    // already holds every earlier change). `change` receives the current
    // value (nothing when absent) and leaves the new one (nothing removes the
    // key). It must not call back into the store.
    bool update(std::string_view key, const std::function<void(std::optional<JSONValue>&)>& change);

    // Typed readers: nothing when the key is missing or holds another kind.
    std::optional<std::string> string(std::string_view key) const;
    std::optional<int64_t> integer(std::string_view key) const;
    std::optional<double> real(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<Bytes> data(std::string_view key) const;
    bool setData(std::string_view key, std::span<const uint8_t> bytes);

    // The tagged form of binary data, and its reading back.
    static JSONValue dataValue(std::span<const uint8_t> bytes);
    static std::optional<Bytes> asData(const JSONValue& value);

    const std::optional<std::filesystem::path>& path() const { return path_; }
    // Why changes stay in memory and never reach the file, when they do.
    std::optional<std::string> keptInMemory() const;
    // Why the last write did not reach the file ("could not ..."); nothing
    // once one did, and while the store keeps its changes in memory on
    // purpose (keptInMemory).
    std::optional<std::string> writeFailure() const;
    // Where the malformed file the store started from was kept, once it
    // was set aside.
    std::optional<std::filesystem::path> setAside() const;
    // `changed` is called whenever writeFailure() or setAside() changes: on
    // the thread that wrote, after the store's lock is let go. One watcher;
    // a later one replaces it.
    void watchWrites(std::function<void()> changed);

  private:
    explicit Defaults(std::optional<std::filesystem::path> path);
    static std::filesystem::path fileKey(const std::filesystem::path& file);
    bool persistLocked();
    // persistLocked, then the watcher told of a change, with `guard` let go.
    bool persistAndTell(std::unique_lock<std::mutex>& guard);

    std::optional<std::filesystem::path> path_;
    mutable std::mutex lock_;
    JSONObject values_;
    bool unsaved_ = false;  // the last write did not reach the file
    bool corrupt_ = false;  // the file holds no settings object: set aside before writing
    std::optional<std::string> keptInMemory_;
    std::optional<std::string> writeFailure_;
    std::optional<std::filesystem::path> setAside_;
    std::function<void()> watcher_;
};

}  // namespace pontil

#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Pontil/platform/MimeTypes.h"
#include "PontilFiles/DriveItem.h"
#include "PontilKit/base/Clock.h"
#include "PontilKit/messages/PhoneDriveMessage.h"

namespace pontil {

// The memory of one phone's storage as the file manager sees it: a stable
// identifier (a UUID text) for every phone path met, the last listing of each
// folder it was handed (at most 160, the least recently listed go first),
// what changed when a folder is listed again, and the change counter behind
// the sync anchor. It never talks to the phone; the mount and the enumerator
// hand it listings.
//
// Kept across runs in "State/drive-<domain>.json" inside the phone-files
// folder (folder 0700, file 0600, replaced whole on every change). The root
// "/" is always DriveItem::kRootContainer and is never stored.
//
// Threads: any; one lock guards everything, held for each whole operation,
// the file write included, so operations are atomic to each other.
class DriveState {
  public:
    static constexpr size_t kWatchedLimit = 40;
    static constexpr size_t kCachedLimit = 160;

    struct Change {
        std::vector<PhoneDriveMessage::Item> updated;
        std::vector<std::string> deleted;  // identifiers

        bool isEmpty() const { return updated.empty() && deleted.empty(); }
    };

    struct Options {
        // The phone-files folder; the state goes into its "State" folder.
        std::filesystem::path folder = PhoneDriveMessage::folder();
        // When a folder counts as seen.
        WallClock clock = [] { return std::chrono::system_clock::now(); };
        // File types for items; the system's database when not given.
        std::shared_ptr<const MimeTypes> types;
    };

    explicit DriveState(const std::string& domain) : DriveState(domain, Options()) {}
    DriveState(const std::string& domain, Options options);

    DriveState(const DriveState&) = delete;
    DriveState& operator=(const DriveState&) = delete;

    // "drive-", the domain with every character but letters, marks and
    // numbers percent-encoded, ".json"; "drive-phone.json" for a domain that
    // is not UTF-8.
    static std::string fileName(std::string_view domain);
    const std::filesystem::path& file() const { return file_; }
    // A fresh random UUID text (upper-case), the form of every identifier.
    static std::string newUuid();

    // The change counter in decimal: "0" for a new state.
    std::string anchor() const;
    // The cached folders, most recently listed first, at most kWatchedLimit.
    std::vector<std::string> watchedFolders() const;
    // The path an identifier stands for; "/" for the root container.
    std::optional<std::string> path(std::string_view identifier) const;
    // The identifier of a path, made when it has none.
    std::string identifier(const std::string& path);
    // The entry of `path` in its parent's cached listing.
    std::optional<PhoneDriveMessage::Item> cached(const std::string& path) const;
    // The file manager's item for an entry, with its and its parent's
    // identifiers.
    DriveItem item(const PhoneDriveMessage::Item& entry);

    // Merges the complete listing of `folder`: what is new or different,
    // and the identifiers of entries gone (everything below them is
    // forgotten unreported). Steps the anchor once when anything changed.
    Change listed(const std::string& folder, std::vector<PhoneDriveMessage::Item> items);
    // The phone no longer has `path`: forgets it and steps the anchor;
    // answers the identifier it had.
    std::optional<std::string> vanished(const std::string& path);
    // An entry the application reported after an operation of ours: put at
    // the end of its parent's listing, when that is cached.
    void stored(const PhoneDriveMessage::Item& entry);
    // Identifiers and cached listings at or below `from` follow to `to`.
    void moved(const std::string& from, const std::string& to);
    // We deleted `path`: forgotten, without a step of the anchor.
    void deleted(const std::string& path);
    // Writes the file.
    void save();
    // The file's text as a write would make it now.
    std::string encoded() const;

  private:
    struct Folder {
        std::vector<PhoneDriveMessage::Item> items;
        double seen = 0;  // seconds since 2001-01-01 UTC
    };

    void load();
    std::string identifierLocked(const std::string& path);
    void forgetLocked(const std::string& path);
    void removeFromParentLocked(const std::string& path);
    void trimLocked();
    void writeLocked() const;
    template <class Use>
    void encodeLocked(Use&& use) const;
    std::string encodedLocked() const;

    std::filesystem::path file_;
    bool keptInMemory_ = false;  // the file is there but could not be read
    WallClock clock_;
    std::shared_ptr<const MimeTypes> types_;

    mutable std::mutex lock_;
    std::unordered_map<std::string, std::string> ids_;  // identifier -> path
    std::map<std::string, std::string> paths_;          // path -> identifier, ordered for subtrees
    std::map<std::string, Folder> folders_;             // ordered for subtrees
    int64_t anchor_ = 0;
};

}  // namespace pontil

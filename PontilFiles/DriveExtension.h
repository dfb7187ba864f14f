#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "PontilFiles/DriveCancel.h"
#include "PontilFiles/DriveClient.h"
#include "PontilFiles/DriveEnumerator.h"
#include "PontilFiles/DriveError.h"
#include "PontilFiles/DriveItem.h"
#include "PontilFiles/DriveState.h"
#include "PontilKit/base/Clock.h"
#include "PontilKit/base/Result.h"

namespace pontil {

// The operations of one mounted phone's storage, as the file system asks for
// them: look-ups, listings, downloads, new files and folders, renames,
// changes and deletes. Answers from the drive state where it can, otherwise
// with one request through the drive client (a rename with new contents:
// two). Files travel whole: downloads are moved out of the application's
// "Downloads" into this mount's private cache folder, uploads are staged in
// its "Uploads" and removed once sent.
//
// Threads: every call runs on the calling thread (the mount's workers),
// several at once; the class holds nothing mutable, the state and the client
// serialise what they share.
class DriveExtension {
  public:
    // Counts a download: total 1, completed 1 once the file is handed over.
    struct Progress {
        const int64_t total = 1;
        std::atomic<int64_t> completed{0};
    };

    // What the file system says an item should be.
    struct Template {
        std::string itemIdentifier;        // of an existing item (modify)
        std::string parentItemIdentifier;  // the folder it lies in
        std::string filename;
        // DriveItem::kFolderType for a folder, kSymbolicLinkType for a link;
        // none makes a file.
        std::optional<std::string> contentType;
        // A bundle the desktop handles as one item; the phone has none.
        bool isPackage = false;
        std::optional<int64_t> documentSize;
        std::optional<SysMillis> contentModificationDate;
    };

    // What a modify changes.
    enum Field : unsigned {
        contents = 1u << 0,
        filename = 1u << 1,
        parentItemIdentifier = 1u << 2,
        contentModificationDate = 1u << 3,
        extendedAttributes = 1u << 4,
        fileSystemFlags = 1u << 5,
    };

    struct Fetched {
        std::filesystem::path file;  // in the cache folder, ours to keep or remove
        DriveItem item;
    };

    struct Options {
        // The phone-files folder, which holds "Uploads" and "Downloads".
        std::filesystem::path folder = PhoneDriveMessage::folder();
        // Where downloads are handed over: private to this mount.
        std::filesystem::path cache;
        // Stamps folders the phone already had.
        MillisClock now = nowMillis;
    };

    static constexpr std::string_view kSymbolicLinkType = "inode/symlink";

    DriveExtension(std::shared_ptr<DriveState> state, std::shared_ptr<const DriveClient> client,
                   Options options);

    // The item of an identifier: the root and cached entries at once, else
    // from a fresh listing of its parent.
    DriveResult<DriveItem> item(const std::string& identifier, const DriveCancel* cancel = nullptr);
    // The same for a path; an identifier is made only for an entry found.
    DriveResult<DriveItem> lookup(const std::string& path, const DriveCancel* cancel = nullptr);
    // A folder's items, listed afresh.
    DriveResult<std::vector<DriveItem>> children(const std::string& identifier,
                                                 const DriveCancel* cancel = nullptr);
    DriveResult<Fetched> fetchContents(const std::string& identifier, Progress& progress,
                                       const DriveCancel* cancel = nullptr);
    // `contents`: a local file with the new item's bytes; none for an empty
    // file.
    DriveResult<DriveItem> createItem(const Template& item,
                                      const std::optional<std::filesystem::path>& contents,
                                      const DriveCancel* cancel = nullptr);
    // `changed`: Field bits.
    DriveResult<DriveItem> modifyItem(const Template& item, unsigned changed,
                                      const std::optional<std::filesystem::path>& contents,
                                      const DriveCancel* cancel = nullptr);
    DriveResult<std::monostate> deleteItem(const std::string& identifier,
                                           const DriveCancel* cancel = nullptr);
    DriveResult<std::unique_ptr<DriveEnumerator>> enumerator(const std::string& container);

    const std::shared_ptr<DriveState>& state() const { return state_; }

  private:
    using Entry = PhoneDriveMessage::Item;

    DriveResult<Entry> fromListing(const std::string& path, const DriveCancel* cancel);
    DriveResult<std::filesystem::path> handOver(const std::string& saved);
    DriveResult<Entry> makeFolder(const std::string& path, const DriveCancel* cancel);
    DriveResult<Entry> upload(const std::optional<std::filesystem::path>& contents,
                              const std::string& path, const DriveCancel* cancel);
    DriveResult<DriveItem> change(DriveResult<Entry> entry);

    const std::shared_ptr<DriveState> state_;
    const std::shared_ptr<const DriveClient> client_;
    const Options options_;
};

// The phone-files folder as the program uses it: the data folder holding it
// (its parent) is opened and checked once (openCheckedFolder) and `folder` is
// answered through the held descriptor (/proc/self/fd/N/Files), which stays
// open for the process's life, so a folder put in the data folder's place
// later gets nothing of ours. Fails with why the data folder cannot serve.
Result<std::filesystem::path> openFilesFolder(
    const std::filesystem::path& folder = PhoneDriveMessage::folder());

}  // namespace pontil

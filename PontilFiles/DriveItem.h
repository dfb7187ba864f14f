#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Pontil/platform/MimeTypes.h"
#include "PontilKit/base/Clock.h"
#include "PontilKit/messages/PhoneDriveMessage.h"

namespace pontil {

// What the file manager sees of one file or folder of a phone: made from one
// listing entry and the identifiers the drive state gave it and its parent.
// A snapshot: made, handed over, never changed; any thread.
class DriveItem {
  public:
    // The storage root's identifier (inode 1 on the mount), and the container
    // that stands for every folder the domain follows. Never a UUID text, so
    // no path's identifier can equal them.
    static constexpr std::string_view kRootContainer = "root";
    static constexpr std::string_view kWorkingSet = "working-set";
    // Read, write (add sub-items), reparent, rename and delete; no trash.
    static constexpr uint32_t kCapabilities = 47;
    static constexpr std::string_view kRootName = "Phone";
    static constexpr std::string_view kFolderType = "inode/directory";
    static constexpr std::string_view kDataType = "application/octet-stream";

    // `types` gives a file its type from its extension.
    DriveItem(const PhoneDriveMessage::Item& entry, std::string identifier, std::string parent,
              const MimeTypes& types);

    // The storage root, made once.
    static const DriveItem& root();

    // The type of a file named `name`: the type declared for its extension,
    // or plain data when none is declared or the type is not a file's.
    static std::string typeOf(std::string_view name, const MimeTypes& types);
    // The extension of a name: after its last full stop, none for a name that
    // only starts with one.
    static std::string_view extensionOf(std::string_view name);

    // Whether a listing of `folder` may show `entry`: directly inside it by
    // exact path, and a name a file manager can hold (not empty, "." or "..",
    // no NUL). A phone or an impostor could otherwise plant entries elsewhere
    // or ones no path can name.
    static bool belongsIn(std::string_view folder, const PhoneDriveMessage::Item& entry);
    // The entries of a listing of `folder` that belong in it, in their order.
    static std::vector<PhoneDriveMessage::Item> listable(
        std::string_view folder, std::vector<PhoneDriveMessage::Item> entries);

    const std::string& itemIdentifier() const { return identifier_; }
    const std::string& parentItemIdentifier() const { return parent_; }
    const std::string& filename() const { return filename_; }
    const std::string& contentType() const { return contentType_; }
    bool isFolder() const { return isFolder_; }
    // None for a folder.
    std::optional<int64_t> documentSize() const { return documentSize_; }
    // None when the phone gave no time.
    std::optional<SysMillis> contentModificationDate() const { return modified_; }
    uint32_t capabilities() const { return kCapabilities; }
    // "size:modified", the content and the metadata version alike: the item
    // changed for the file manager exactly when either changed.
    const std::string& itemVersion() const { return version_; }

  private:
    std::string identifier_;
    std::string parent_;
    std::string filename_;
    std::string contentType_;
    bool isFolder_ = false;
    std::optional<int64_t> documentSize_;
    std::optional<SysMillis> modified_;
    std::string version_;
};

}  // namespace pontil

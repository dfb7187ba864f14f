#include "PontilFiles/DriveItem.h"

#include <algorithm>

namespace pontil {

namespace {

// Folders need no type database.
class NoFileTypes final : public MimeTypes {
  public:
    std::vector<std::string> forExtension(std::string_view) const override { return {}; }
};

}  // namespace

DriveItem::DriveItem(const PhoneDriveMessage::Item& entry, std::string identifier,
                     std::string parent, const MimeTypes& types)
    : identifier_(std::move(identifier)), parent_(std::move(parent)), isFolder_(entry.isFolder) {
    auto name = entry.name();
    filename_ = identifier_ == kRootContainer ? std::string(kRootName) : name;
    if (entry.isFolder) {
        contentType_ = kFolderType;
    } else {
        contentType_ = typeOf(name, types);
        documentSize_ = entry.size;
    }
    if (entry.modified >= 1) modified_ = SysMillis(std::chrono::milliseconds(entry.modified));
    version_ = std::to_string(entry.size) + ":" + std::to_string(entry.modified);
}

const DriveItem& DriveItem::root() {
    static const DriveItem item(PhoneDriveMessage::Item{"/", true, 0, 0},
                                std::string(kRootContainer), std::string(kRootContainer),
                                NoFileTypes());
    return item;
}

std::string_view DriveItem::extensionOf(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

std::string DriveItem::typeOf(std::string_view name, const MimeTypes& types) {
    auto extension = extensionOf(name);
    auto chain = extension.empty() ? types.forExtension("") : types.forExtension(extension);
    if (chain.empty()) return std::string(kDataType);
    // Only a type that is file data counts; anything else (a folder or
    // device type declared for an extension) is shown as plain data.
    bool isData = std::find(chain.begin(), chain.end(), kDataType) != chain.end();
    return isData ? chain.front() : std::string(kDataType);
}

bool DriveItem::belongsIn(std::string_view folder, const PhoneDriveMessage::Item& entry) {
    auto name = entry.name();
    if (name.empty() || name == "." || name == ".." || name == "/") return false;
    if (entry.path.find('\0') != std::string::npos) return false;
    return entry.path == PhoneDriveMessage::join(folder, name);
}

std::vector<PhoneDriveMessage::Item> DriveItem::listable(
    std::string_view folder, std::vector<PhoneDriveMessage::Item> entries) {
    std::erase_if(entries, [&](const auto& entry) { return !belongsIn(folder, entry); });
    return entries;
}

}  // namespace pontil

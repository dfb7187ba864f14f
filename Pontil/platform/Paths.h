#pragma once

#include <filesystem>
#include <string>

namespace pontil {

// The application's folders. Only the locations are answered here; whoever
// writes into a folder creates it, so a read-only look never makes one.
class Paths {
  public:
    virtual ~Paths() = default;

    // Application Support: "Pontil" in the user's data folder. Holds the
    // device certificate and key, transfers.json and the widget snapshot.
    virtual std::filesystem::path applicationSupport() const = 0;
    // "Pontil" in the user's cache folder.
    virtual std::filesystem::path caches() const = 0;
    // Where received files land.
    virtual std::filesystem::path downloads() const = 0;
    // The phone-files folder (endpoint file, "Uploads", "Downloads"), where
    // the phone-storage file system looks for it too.
    virtual std::filesystem::path phoneFiles() const = 0;
    // `text` with each folder these paths answer through a held descriptor
    // named as the user knows it, for what the user reads.
    virtual std::string shownToUser(std::string text) const { return text; }
};

}  // namespace pontil

#pragma once

#include <filesystem>
#include <vector>

#include "Pontil/platform/AppCatalog.h"

namespace pontil {

// The installed applications by desktop entry: `<id>.desktop` in the XDG
// data folders' "applications" gives the name (`Name`) and icon (`Icon`); the
// icon is a file, or a name looked up in the hicolor theme and "pixmaps" of
// the same folders (SVG through Qt's image plugin), else in the desktop's
// own theme through Qt. Rendered into a 96 by 96 RGBA PNG. Any thread; the
// desktop theme only where a GUI application exists.
class XdgAppCatalog : public AppCatalog {
  public:
    // `dataFolders`: the XDG data folders, most important first.
    explicit XdgAppCatalog(std::vector<std::filesystem::path> dataFolders);
    // $XDG_DATA_HOME and $XDG_DATA_DIRS with their standard defaults.
    static std::vector<std::filesystem::path> standardDataFolders();

    std::optional<App> find(const std::string& id) override;

    // An image file drawn into 96 by 96 pixels, as PNG; nothing when it
    // cannot be read.
    static std::optional<std::vector<uint8_t>> png(const std::filesystem::path& image);

  private:
    std::optional<std::filesystem::path> iconFile(const std::string& icon) const;

    std::vector<std::filesystem::path> dataFolders_;
};

}  // namespace pontil

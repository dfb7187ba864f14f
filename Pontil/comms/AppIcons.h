#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Pontil/platform/AppCatalog.h"

namespace pontil {

// The name and icon of each application whose notifications this computer
// shares, by its id: looked up once in the desktop's catalogue and kept for
// the life of the process, the icon written as a PNG named by its MD5 in
// `folder`, so it can travel once per device. Any thread; `apps` under its
// lock, look-ups outside it.
class AppIcons {
  public:
    struct App {
        std::string name;
        // 32 lower-case hex digits; none when the app has no icon file.
        std::optional<std::string> iconHash;

        friend bool operator==(const App&, const App&) = default;
    };

    // Creates `folder` with its parents; a failure shows as apps without icons.
    AppIcons(std::shared_ptr<AppCatalog> catalog, std::filesystem::path folder);

    App app(const std::string& id);
    // Looks the app up and writes its icon: the id as name and no icon when
    // it is not installed; the name and no icon when its icon cannot be had.
    App load(const std::string& id);
    // The icon file of a hash when it exists.
    std::optional<std::filesystem::path> iconFile(const std::string& hash) const;

  private:
    std::shared_ptr<AppCatalog> catalog_;
    std::filesystem::path folder_;
    std::mutex lock_;
    std::map<std::string, App> apps_;
};

}  // namespace pontil

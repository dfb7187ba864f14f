#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pontil {

// The installed applications as the desktop knows them, by the id their
// notifications carry (a desktop entry's name, e.g. "org.gnome.Calculator").
// Answers from any thread; used from the notification share's queue.
class AppCatalog {
  public:
    struct App {
        // The name the desktop shows for it.
        std::string name;
        // Its icon as a 96 by 96 RGBA PNG; none when it has none that renders.
        std::optional<std::vector<uint8_t>> png;
    };

    virtual ~AppCatalog() = default;
    // Nothing when no application is installed under `id`.
    virtual std::optional<App> find(const std::string& id) = 0;
};

}  // namespace pontil

#pragma once

#include <string>

namespace pontil {

// The update hook. Debian's packages update the program, so this build has
// no update framework: there is never a controller, `canCheck` stays false
// and nothing offers a check for updates. What remains is the version text.
// Main thread only.
class AppUpdater {
  public:
    // `buildVersion`: the build's version text; empty shows "dev".
    explicit AppUpdater(std::string buildVersion = builtVersion());

    // The version this program was built as ("" when the build set none).
    static std::string builtVersion();

    bool canCheck() const { return false; }
    bool hasController() const { return false; }
    const std::string& version() const { return version_; }

  private:
    std::string version_;
};

}  // namespace pontil

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pontil {

// The native-messaging host manifests: at every start the application writes
// "com.varnholt.pontil.json" into the host folder of each installed browser
// (the Chromium family under the user's configuration folder, Firefox under
// ".mozilla" in the home folder), pointing at `pontil-browser-host` beside
// the running program, so the manifests follow the program when it moves.
// Nothing is ever removed. Every failure is silent and skips only what it
// concerns. Main thread, once at start-up.
class BrowserHosts {
  public:
    struct Places {
        std::filesystem::path configHome;  // $XDG_CONFIG_HOME, or ~/.config
        std::filesystem::path home;
        std::filesystem::path hostProgram;  // pontil-browser-host beside us
        // The places of this process: its environment and its own program.
        static Places ofThisProcess();
    };

    // The Chromium family's folders under `configHome`, in the order written.
    static const std::vector<std::string>& chromiumFolders();

    BrowserHosts() : places_(Places::ofThisProcess()) {}
    explicit BrowserHosts(Places places) : places_(std::move(places)) {}
    virtual ~BrowserHosts() = default;

    // Writes the manifest into each installed browser's host folder; nothing
    // at all without an executable host program.
    virtual void registerHosts();

  private:
    Places places_;
};

}  // namespace pontil

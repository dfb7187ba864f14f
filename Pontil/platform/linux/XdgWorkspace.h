#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Pontil/platform/Log.h"
#include "Pontil/platform/Workspace.h"

namespace pontil {

// Opens addresses and files with xdg-open, started from an argument list
// (never a shell) and left to run on its own; its exit is reaped so no
// zombie stays, and for a file its exit status is the open's result. Shows
// files through the file manager's org.freedesktop.FileManager1.ShowItems
// on the session bus. The network settings are the first of the firewall
// tools (firewall-config, gufw) and the desktops' settings programs
// (xfce4-settings-manager, gnome-control-center's network page,
// systemsettings) found on the search path. open, openFile and
// openNetworkSettings from any thread; reveal on the main thread.
class XdgWorkspace final : public Workspace {
  public:
    // `opener` is the program to run with the address as its one argument;
    // `busAddress` a session bus to use instead of the desktop's;
    // `searchPath` the folders, colon-separated, to look for the settings
    // programs in instead of PATH; `logSink` where the log goes instead of
    // the program's log.
    explicit XdgWorkspace(std::string opener = "xdg-open", std::string busAddress = {},
                          std::optional<std::string> searchPath = std::nullopt,
                          std::shared_ptr<LogSink> logSink = nullptr)
        : opener_(std::move(opener)),
          busAddress_(std::move(busAddress)),
          searchPath_(std::move(searchPath)),
          log_("app", std::move(logSink)) {}
    bool open(const std::string& url) override;
    void openFile(const std::filesystem::path& file,
                  std::function<void(bool opened)> done) override;
    void reveal(const std::filesystem::path& file) override;
    bool openNetworkSettings() override;

  private:
    // Starts the opener; `exited` gets whether it exited with status 0.
    bool spawn(const std::string& url, std::function<void(bool)> exited);
    // Starts `argv` (its program by path or name); `exited` as above.
    static bool start(std::vector<std::string> argv, std::function<void(bool)> exited);

    const std::string opener_;
    const std::string busAddress_;
    const std::optional<std::string> searchPath_;
    const Log log_;
    // A desktop without any settings program is said once, not per click.
    std::atomic<bool> saidNoSettings_{false};
};

}  // namespace pontil

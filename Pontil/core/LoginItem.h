#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "Pontil/platform/Log.h"

namespace pontil {

// Opening at login through an XDG autostart entry: "<name>.desktop" in the
// autostart folder, whose Exec is the program's absolute path. On means the
// entry exists and is neither Hidden=true nor X-GNOME-Autostart-enabled=false;
// the entry is the stored truth, so nothing else remembers the choice.
// Stateless apart from its locations; any thread, though the model calls it
// on the main thread only.
class LoginItem {
  public:
    // `log` gets the failures under "login"; none: the process-wide sink.
    LoginItem(std::filesystem::path autostartFolder, std::filesystem::path program,
              std::string name = "com.varnholt.pontil", std::shared_ptr<LogSink> log = nullptr);
    virtual ~LoginItem() = default;

    // $XDG_CONFIG_HOME/autostart, with ~/.config when the variable is unset
    // or not an absolute path.
    static std::filesystem::path standardFolder();
    // The running program's absolute path (/proc/self/exe).
    static std::filesystem::path runningProgram();

    virtual bool isEnabled() const;
    // Writes the entry atomically when on, removes it when off. A failure is
    // logged, never thrown; the entry then stays as it was.
    virtual void set(bool on);

    std::filesystem::path entry() const { return folder_ / (name_ + ".desktop"); }
    // The entry's text for this program.
    std::string entryText() const;

  private:
    std::filesystem::path folder_;
    std::filesystem::path program_;
    std::string name_;
    Log log_;
};

}  // namespace pontil

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Pontil/platform/HotKeys.h"
#include "Pontil/platform/Log.h"
#include "PontilKit/base/MainQueue.h"
#include "PontilKit/base/Published.h"

namespace pontil {

// The system-wide hot keys, control+alt with a letter, and the table of
// what each runs. `setEnabled` is the only control: a change grabs or
// releases every key; writing the current value does nothing. A key the
// system refuses (another program holds it) is passed over and the others
// still work; the log names it once per run, not at every switch. A press runs its action in a task
// of its own on the main queue, after the system's report has returned.
//
// Main thread only. The hot-key service holds it weakly; the task of a
// press holds it while it runs.
class GlobalShortcuts : public std::enable_shared_from_this<GlobalShortcuts> {
  public:
    struct Shortcut {
        // The letter's key code in the original desktop's table, kept as data
        // beside the X11 keysym that is actually grabbed.
        int64_t keyCode = 0;
        uint32_t keysym = 0;
        // The key cap the settings show, and its label.
        std::string symbol;
        std::string title;
        std::function<void()> action;
    };

    // Without a table or keys it grabs nothing.
    GlobalShortcuts(std::vector<Shortcut> shortcuts = {},
                    std::shared_ptr<HotKeys> keys = std::make_shared<NoHotKeys>(),
                    std::shared_ptr<MainQueue> main = nullptr, Log log = Log("shortcuts"));
    virtual ~GlobalShortcuts();

    const std::vector<Shortcut>& shortcuts() const { return shortcuts_; }
    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    // The ids (table positions from 1) grabbed by the last registration.
    const std::vector<int>& grabbed() const { return grabbed_; }
    // The ids the system refused at the last registration because another
    // program holds them; kept while the shortcuts are off, so the settings
    // can still say which would not work.
    Published<std::vector<int>> refused;

  private:
    void registerKeys();
    void unregisterKeys();
    void run(int id) const;

    const std::vector<Shortcut> shortcuts_;
    const std::shared_ptr<HotKeys> keys_;
    const std::shared_ptr<MainQueue> main_;
    const Log log_;
    bool enabled_ = false;
    // The ids whose refusal was logged.
    std::set<int> refusalsLogged_;
    std::vector<int> grabbed_;
    bool handling_ = false;
};

}  // namespace pontil

#include "Pontil/core/GlobalShortcuts.h"

#include "Pontil/ui/DesktopWords.h"

namespace pontil {

GlobalShortcuts::GlobalShortcuts(std::vector<Shortcut> shortcuts, std::shared_ptr<HotKeys> keys,
                                 std::shared_ptr<MainQueue> main, Log log)
    : shortcuts_(std::move(shortcuts)),
      keys_(std::move(keys)),
      main_(std::move(main)),
      log_(std::move(log)) {}

GlobalShortcuts::~GlobalShortcuts() {
    if (enabled_) unregisterKeys();
}

void GlobalShortcuts::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (enabled) {
        registerKeys();
    } else {
        unregisterKeys();
    }
}

void GlobalShortcuts::registerKeys() {
    std::weak_ptr<GlobalShortcuts> weak = weak_from_this();
    keys_->onPressed = [weak, main = main_](int id) {
        // The action runs after the report returns, holding the table.
        if (auto self = weak.lock(); self && main) main->post([self, id] { self->run(id); });
    };
    handling_ = true;
    std::vector<int> refusedNow;
    for (size_t i = 0; i < shortcuts_.size(); ++i) {
        int id = int(i) + 1;
        if (keys_->grab(id, shortcuts_[i].keysym)) {
            grabbed_.push_back(id);
        } else if (keys_->available()) {
            refusedNow.push_back(id);
            if (!refusalsLogged_.insert(id).second) continue;
            const auto& s = shortcuts_[i];
            log_.error("Could not use the shortcut " + DesktopWords::keyName(s.symbol) + " (" +
                       s.title + "): another program holds it");
        }
    }
    if (refusedNow != *refused) refused = std::move(refusedNow);
}

void GlobalShortcuts::unregisterKeys() {
    for (int id : grabbed_) keys_->release(id);
    grabbed_.clear();
    if (handling_) keys_->onPressed = nullptr;
    handling_ = false;
}

void GlobalShortcuts::run(int id) const {
    if (id < 1 || size_t(id) > shortcuts_.size()) return;
    if (const auto& action = shortcuts_[size_t(id) - 1].action) action();
}

}  // namespace pontil

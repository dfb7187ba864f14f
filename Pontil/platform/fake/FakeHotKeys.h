#pragma once

#include <map>
#include <set>

#include "Pontil/platform/HotKeys.h"

namespace pontil {

// Keeps the grabs in a table; a key listed in `taken` is refused, as if
// another program held it. `press` plays the system's report of a press.
class FakeHotKeys final : public HotKeys {
  public:
    bool grab(int id, uint32_t keysym) override {
        ++grabCalls;
        if (taken.contains(keysym)) return false;
        grabbed[id] = keysym;
        return true;
    }
    void release(int id) override { grabbed.erase(id); }
    // Presses the key as the system would: only a grabbed key reports.
    void press(uint32_t keysym) {
        for (const auto& [id, key] : grabbed)
            if (key == keysym && onPressed) onPressed(id);
    }

    std::map<int, uint32_t> grabbed;
    std::set<uint32_t> taken;
    int grabCalls = 0;
};

}  // namespace pontil

#pragma once

#include <cstdint>
#include <functional>

namespace pontil {

// System-wide key combinations of control+alt with a letter. A grabbed key
// reports its presses through `onPressed` with the id it was grabbed under.
// Main thread only, presses included.
class HotKeys {
  public:
    virtual ~HotKeys() = default;
    // Grabs the letter with the keysym `keysym` (X11 keysym values) under
    // `id`; false when the system refused it, for instance because another
    // program holds it.
    virtual bool grab(int id, uint32_t keysym) = 0;
    virtual void release(int id) = 0;
    // False where there are no system-wide keys at all, so a refusal there
    // says nothing about another program.
    virtual bool available() const { return true; }

    std::function<void(int id)> onPressed;
};

// Where there are no system-wide keys (no X11 display): nothing is grabbed.
class NoHotKeys final : public HotKeys {
  public:
    bool grab(int, uint32_t) override { return false; }
    void release(int) override {}
    bool available() const override { return false; }
};

}  // namespace pontil

#pragma once

#include <functional>

#include "Pontil/platform/PowerWatch.h"

namespace pontil {

// A power watch the test drives: `notify()` plays a change notice;
// `available` false plays a system without notices. Main thread.
class FakePowerWatch final : public PowerWatch {
  public:
    bool start(std::function<void()> changed) override {
        ++starts;
        if (!available) return false;
        changed_ = std::move(changed);
        return true;
    }
    void notify() {
        if (changed_) changed_();
    }

    bool available = true;
    int starts = 0;

  private:
    std::function<void()> changed_;
};

}  // namespace pontil

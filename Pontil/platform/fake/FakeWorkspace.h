#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Pontil/platform/Workspace.h"

namespace pontil {

// Remembers every address it was asked to open, in order. Any thread.
class FakeWorkspace final : public Workspace {
  public:
    bool open(const std::string& url) override {
        std::lock_guard guard(lock_);
        opened_.push_back(url);
        return true;
    }
    std::vector<std::string> opened() const {
        std::lock_guard guard(lock_);
        return opened_;
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::string> opened_;
};

}  // namespace pontil

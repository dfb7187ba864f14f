#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Pontil/platform/Pasteboard.h"

namespace pontil {

// Keeps every string put on it, in order; the last is the clipboard's
// content. Any thread.
class FakePasteboard final : public Pasteboard {
  public:
    void setString(const std::string& text) override {
        std::lock_guard guard(lock_);
        strings_.push_back(text);
    }
    std::optional<std::string> string() const override {
        std::lock_guard guard(lock_);
        if (strings_.empty()) return std::nullopt;
        return strings_.back();
    }
    std::vector<std::string> strings() const {
        std::lock_guard guard(lock_);
        return strings_;
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::string> strings_;
};

}  // namespace pontil

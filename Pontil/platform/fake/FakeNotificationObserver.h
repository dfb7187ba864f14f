#pragma once

#include <atomic>

#include "Pontil/platform/NotificationObserver.h"

namespace pontil {

// An observer whose database is a file the test writes; counts watch() calls.
class FakeNotificationObserver : public NotificationObserver {
  public:
    explicit FakeNotificationObserver(std::filesystem::path file) : file_(std::move(file)) {}
    void watch() override { ++watches; }
    std::filesystem::path database() const override { return file_; }

    std::atomic<int> watches{0};

  private:
    std::filesystem::path file_;
};

}  // namespace pontil

#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Pontil/platform/ScreenCapture.h"

namespace pontil {

// A capture the test drives: its start waits until the test answers it,
// and pictures and the display's loss come when the test says. Any thread.
class FakeScreenCapture final : public ScreenCapture {
  public:
    void start(int maxSize, std::function<void(Started)> completion) override {
        std::lock_guard guard(lock_);
        maxSize_ = maxSize;
        completion_ = std::move(completion);
    }
    void stop() override {
        std::lock_guard guard(lock_);
        ++stops_;
    }

    // Answers the start: the fitted size, or an error.
    void answer(Started started) {
        std::function<void(Started)> completion;
        {
            std::lock_guard guard(lock_);
            completion = std::move(completion_);
        }
        if (completion) completion(std::move(started));
    }
    void picture(std::vector<uint8_t> jpeg) {
        if (onPicture) onPicture(std::move(jpeg));
    }
    void lose() {
        if (onStop) onStop("the display went away");
    }
    bool started() const {
        std::lock_guard guard(lock_);
        return maxSize_ > 0;
    }
    int maxSize() const {
        std::lock_guard guard(lock_);
        return maxSize_;
    }
    int stops() const {
        std::lock_guard guard(lock_);
        return stops_;
    }

  private:
    mutable std::mutex lock_;
    int maxSize_ = 0;
    int stops_ = 0;
    std::function<void(Started)> completion_;
};

// Hands out fake captures and keeps them for the test.
class FakeScreenRecorder final : public ScreenRecorder {
  public:
    bool access = true;

    bool hasAccess() override { return access; }
    std::shared_ptr<ScreenCapture> make() override {
        auto capture = std::make_shared<FakeScreenCapture>();
        std::lock_guard guard(lock_);
        made_.push_back(capture);
        return capture;
    }
    std::vector<std::shared_ptr<FakeScreenCapture>> made() const {
        std::lock_guard guard(lock_);
        return made_;
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<FakeScreenCapture>> made_;
};

}  // namespace pontil

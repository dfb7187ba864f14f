#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "Pontil/platform/LocalMedia.h"

namespace pontil {

// Players the test sets, and the requests they were asked to perform.
// Any thread.
class FakeLocalMedia : public LocalMedia {
  public:
    void start(std::function<void()> changed) override {
        std::lock_guard guard(lock_);
        changed_ = std::move(changed);
    }
    std::vector<MediaPlayer> players() override {
        std::lock_guard guard(lock_);
        return players_;
    }
    void perform(const MediaRequest& request) override {
        std::lock_guard guard(lock_);
        performed_.push_back(request);
    }

    // Replaces the players and tells the owner, as a player would.
    void set(std::vector<MediaPlayer> players) {
        std::function<void()> changed;
        {
            std::lock_guard guard(lock_);
            players_ = std::move(players);
            changed = changed_;
        }
        if (changed) changed();
    }
    std::vector<MediaRequest> performed() const {
        std::lock_guard guard(lock_);
        return performed_;
    }

  private:
    mutable std::mutex lock_;
    std::function<void()> changed_;
    std::vector<MediaPlayer> players_;
    std::vector<MediaRequest> performed_;
};

}  // namespace pontil

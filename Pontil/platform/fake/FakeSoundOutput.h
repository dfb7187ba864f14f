#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Pontil/platform/SoundOutput.h"

namespace pontil {

// Records what a player does with its stream; buffers stay scheduled until
// the test finishes them. Any thread.
class FakeSoundOutput final : public SoundOutput {
  public:
    struct Buffer {
        Planes planes;
        std::function<void()> played;
    };

    std::optional<std::string> open(int64_t rate, int64_t channels) override {
        std::lock_guard guard(lock_);
        opens_.push_back({rate, channels});
        if (failure_) return failure_;
        running_ = true;
        return std::nullopt;
    }
    void close() override {
        std::lock_guard guard(lock_);
        ++closes_;
        running_ = false;
        buffers_.clear();
    }
    bool isRunning() const override {
        std::lock_guard guard(lock_);
        return running_;
    }
    void setVolume(float volume) override {
        std::lock_guard guard(lock_);
        volumes_.push_back(volume);
    }
    void schedule(Planes planes, std::function<void()> played) override {
        std::lock_guard guard(lock_);
        buffers_.push_back({std::move(planes), std::move(played)});
        ++scheduled_;
    }
    std::optional<std::string> restart() override {
        std::lock_guard guard(lock_);
        ++restarts_;
        if (failure_) return failure_;
        running_ = true;
        return std::nullopt;
    }

    // The stream is lost, as when the server goes away.
    void lose() {
        {
            std::lock_guard guard(lock_);
            running_ = false;
        }
        if (onLost) onLost();
    }
    // Plays the oldest scheduled buffer to its end.
    bool finishOne() {
        std::function<void()> played;
        {
            std::lock_guard guard(lock_);
            if (buffers_.empty()) return false;
            played = std::move(buffers_.front().played);
            buffers_.erase(buffers_.begin());
        }
        if (played) played();
        return true;
    }
    // Opens and restarts fail with this reason from now on; none: they work.
    void failWith(std::optional<std::string> reason) {
        std::lock_guard guard(lock_);
        failure_ = std::move(reason);
    }

    struct Open {
        int64_t rate, channels;
        friend bool operator==(const Open&, const Open&) = default;
    };
    std::vector<Open> opens() const {
        std::lock_guard guard(lock_);
        return opens_;
    }
    int closes() const {
        std::lock_guard guard(lock_);
        return closes_;
    }
    int restarts() const {
        std::lock_guard guard(lock_);
        return restarts_;
    }
    int scheduled() const {
        std::lock_guard guard(lock_);
        return scheduled_;
    }
    std::vector<float> volumes() const {
        std::lock_guard guard(lock_);
        return volumes_;
    }
    // The buffers still waiting to be played, oldest first.
    std::vector<Planes> waiting() const {
        std::lock_guard guard(lock_);
        std::vector<Planes> out;
        for (const auto& b : buffers_) out.push_back(b.planes);
        return out;
    }

  private:
    mutable std::mutex lock_;
    std::vector<Open> opens_;
    std::vector<Buffer> buffers_;
    std::vector<float> volumes_;
    std::optional<std::string> failure_;
    int closes_ = 0;
    int restarts_ = 0;
    int scheduled_ = 0;
    bool running_ = false;
};

}  // namespace pontil

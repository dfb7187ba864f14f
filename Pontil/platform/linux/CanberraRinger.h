#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Pontil/platform/Ringer.h"

namespace pontil {

// Loops a sound of the desktop's sound theme (freedesktop by default)
// through libcanberra at full volume. Each ring runs on a thread of its own,
// which connects to the sound server, plays the sound again each time it
// ends, and closes everything when stopped; so neither call waits for the
// server. Calls on the main thread; the sound server's callbacks only wake
// that thread.
class CanberraRinger final : public Ringer {
  public:
    CanberraRinger() = default;
    ~CanberraRinger() override;
    CanberraRinger(const CanberraRinger&) = delete;
    CanberraRinger& operator=(const CanberraRinger&) = delete;

    void start(const std::vector<std::string>& sounds) override;
    void stop() override;

    // Shared with the ring's thread and the library's callback.
    struct Ring {
        std::mutex lock;
        std::condition_variable wake;
        bool stopping = false;
        // Plays that ended since the thread last looked.
        int ended = 0;
        bool failed = false;
    };

  private:
    std::shared_ptr<Ring> ring_;
    std::thread thread_;
};

}  // namespace pontil

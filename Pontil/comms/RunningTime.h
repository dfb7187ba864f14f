#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "PontilKit/base/MainQueue.h"

namespace pontil {

// The time the program has been seen running. A press that comes with no
// time of its own (a notification server's) may wait unread while the
// program is held (stopped, or its loop stuck in one long job); read
// afterwards, it may have been made as the stretch began. So this clock
// counts a stretch between two turns of the main loop as at most
// kMostPerTurn, and a press read after one gets no credit for it. The loop
// turns on a tick only while someone waits on the clock.
//
// Any thread; the ticks and the callbacks run on the loop.
class RunningTime : public std::enable_shared_from_this<RunningTime> {
  public:
    using Clock = std::chrono::steady_clock;
    using Reading = Clock::duration;

    static constexpr std::chrono::milliseconds kTick{100};
    // Twice the tick: a loaded machine's late tick still counts whole.
    static constexpr std::chrono::milliseconds kMostPerTurn{200};

    // `loop`: the loop whose turns count; none: the clock alone, every
    // moment counting and no callback ever called.
    static std::shared_ptr<RunningTime> make(std::shared_ptr<MainQueue> loop,
                                             std::function<Clock::time_point()> now);

    Reading read();
    // Reads, and calls `reached` on the loop once `ahead` more has run.
    Reading watch(Clock::duration ahead, std::function<void()> reached);

  private:
    RunningTime(std::shared_ptr<MainQueue> loop, std::function<Clock::time_point()> now);
    // Guarded by lock_.
    Reading readAt(Clock::time_point at) const;
    void schedule();
    void tick();

    const std::shared_ptr<MainQueue> loop_;
    const std::function<Clock::time_point()> now_;
    const Clock::time_point origin_;

    std::mutex lock_;
    // The last turn and the running time up to it.
    Clock::time_point lastTurn_;
    Reading credited_{0};
    bool ticking_ = false;
    // By the reading they wait for.
    std::multimap<Reading, std::function<void()>> waiting_;
};

}  // namespace pontil

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

#include "PontilKit/base/MainQueue.h"

namespace pontil {

// A MainQueue for tests: nothing runs until the test says so, and time is a
// virtual clock that starts at zero and moves only by advance(). The thread
// that calls runPending() and advance() plays the main thread.
//
// post and postAfter are safe from any thread (workers post back here); the
// queue's lock is never held while a job runs, so jobs may post again.
class ManualMainQueue final : public MainQueue {
  public:
    using Clock = std::chrono::steady_clock;

    void post(Job job) override;

    // The virtual time: how far advance() has moved the clock.
    Clock::duration now() const;

    // Runs the jobs due now, and those they post for now, until none is
    // due; returns how many ran.
    size_t runPending();

    // Moves the clock forward by `step`, running each job as its time comes,
    // in time order (posting order for the same time); returns how many ran.
    size_t advance(Clock::duration step);

    // Jobs queued, due or not, cancelled ones included until they fall due.
    size_t size() const;

    // Waits, in real time and at most `limit`, until a job is due now; for
    // jobs that other threads post. False when none came.
    bool waitForDue(Clock::duration limit);

  protected:
    void schedule(std::chrono::milliseconds delay, Job job) override;

  private:
    // Ordered by due time, then by posting order.
    using Key = std::pair<Clock::duration, uint64_t>;

    void add(Clock::duration due, Job job);
    // Takes the first job due at or before `until`; the clock moves to its time.
    bool takeDue(Clock::duration until, Job& job);

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    Clock::duration now_{0};
    uint64_t sequence_ = 0;
    std::map<Key, Job> jobs_;
};

}  // namespace pontil

#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace pontil {

// A job posted with MainQueue::postAfter that has not run yet. Copies refer
// to the same job; dropping them all leaves the job in place.
class TimerHandle {
  public:
    TimerHandle() = default;

    // Keeps the job from starting. Exact when called on the main thread;
    // from any other thread the job may already be running.
    void cancel() {
        if (cancelled_) cancelled_->store(true);
    }

  private:
    friend class MainQueue;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

// The one way onto the main thread, where the application model and every
// view live. The application backs it with its event loop; tests back it
// with ManualMainQueue and a virtual clock they advance themselves.
//
// post and postAfter may be called from any thread; jobs run on the main
// thread, one at a time. Posted jobs run in posting order, timers no sooner
// than their delay and in the order they fall due. The queue outlives
// everything that posts to it.
class MainQueue {
  public:
    using Job = std::function<void()>;

    virtual ~MainQueue() = default;

    // Runs `job` soon, after the jobs already due.
    virtual void post(Job job) = 0;

    // Runs `job` once `delay` has passed, unless cancelled first.
    TimerHandle postAfter(std::chrono::milliseconds delay, Job job) {
        TimerHandle timer;
        timer.cancelled_ = std::make_shared<std::atomic<bool>>(false);
        schedule(delay, [cancelled = timer.cancelled_, job = std::move(job)] {
            if (!cancelled->load()) job();
        });
        return timer;
    }

  protected:
    // Runs `job` once `delay` has passed; a cancelled job still comes due
    // here and returns at once.
    virtual void schedule(std::chrono::milliseconds delay, Job job) = 0;
};

}  // namespace pontil

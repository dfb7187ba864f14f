#pragma once

#include <memory>

#include "PontilKit/base/MainQueue.h"

namespace pontil {

class EventLoopGroup;

// A serial queue on a one-thread event loop of its own: jobs run one at a
// time in posting order, timers on the real monotonic clock. Dropping the
// last owner stops the loop and drops what has not run. Any thread.
class LoopQueue final : public MainQueue {
  public:
    LoopQueue();
    ~LoopQueue() override;
    LoopQueue(const LoopQueue&) = delete;
    LoopQueue& operator=(const LoopQueue&) = delete;

    void post(Job job) override;

  protected:
    void schedule(std::chrono::milliseconds delay, Job job) override;

  private:
    std::shared_ptr<EventLoopGroup> loops_;
};

}  // namespace pontil

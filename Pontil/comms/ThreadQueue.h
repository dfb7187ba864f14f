#pragma once

#include <memory>
#include <string>

#include "PontilKit/base/MainQueue.h"

namespace pontil {

// A serial queue on a thread of its own, named for the tools that list
// threads: jobs run one at a time in posting order, timers on the real
// monotonic clock. The thread sleeps until the next job is due. The
// destructor drops what has not run and joins the thread (or lets it end by
// itself when the last owner goes on that very thread). Any thread.
class ThreadQueue final : public MainQueue {
  public:
    // `name`: at most 15 characters show.
    explicit ThreadQueue(const std::string& name);
    ~ThreadQueue() override;
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

    void post(Job job) override;

  protected:
    void schedule(std::chrono::milliseconds delay, Job job) override;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace pontil

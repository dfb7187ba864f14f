#pragma once

#include <memory>

#include "PontilKit/base/MainQueue.h"

class QObject;

namespace pontil {

// The application's MainQueue: jobs run on the Qt event loop of the thread
// that built the queue (the main thread). Build it after the
// QCoreApplication and keep it until nothing posts any more; jobs still
// queued when it goes are dropped.
//
// post and postAfter may be called from any thread.
class QtMainQueue final : public MainQueue {
  public:
    QtMainQueue();
    ~QtMainQueue() override;

    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;

    void post(Job job) override;

  protected:
    void schedule(std::chrono::milliseconds delay, Job job) override;

  private:
    // Lives on the main thread; its events and timers carry the jobs.
    std::unique_ptr<QObject> context_;
};

}  // namespace pontil

#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace pontil {

class WorkerPool;

// Blocking file work of one transfer, run in order on a shared pool: tasks
// of one lane never overlap, and a lane stuck on a slow disk holds one pool
// thread, not the others' lanes (the payload pool grows while every thread
// is busy, however many lanes are stuck).
//
// Threads: post from any thread; tasks run on the pool's threads.
class FileLane : public std::enable_shared_from_this<FileLane> {
  public:
    explicit FileLane(WorkerPool& pool) : pool_(pool) {}

    void post(std::function<void()> task);

    // The pool every payload's file work shares: four threads, and one more
    // whenever work arrives with all of them busy (those end after idling).
    // Made on first use and kept for the life of the process.
    static WorkerPool& payloadPool();

  private:
    static constexpr int kTasksPerTurn = 4;

    void runNext();

    WorkerPool& pool_;
    std::mutex lock_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false;
};

}  // namespace pontil

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pontil {

// A few threads for blocking work (HTTP exchanges, key generation, file
// I/O) so the main thread and event-loop threads never wait.
//
// Threads: submit and stop from any thread; tasks run on the pool's threads.
class WorkerPool {
  public:
    explicit WorkerPool(size_t threadCount = 4);
    // A pool that keeps `threadCount` threads and adds one whenever a task
    // arrives with every thread busy, so a task blocked for long (a write to
    // a stuck disk) takes no thread from the others. A thread beyond
    // `threadCount` ends after `spareIdle` without work.
    WorkerPool(size_t threadCount, std::chrono::milliseconds spareIdle);
    // Runs the tasks already queued, then joins the threads.
    ~WorkerPool();
    // As the destructor, keeping the pool. A task submitted while it stops
    // runs on a pool thread or on the stopping thread before stop()
    // returns; one submitted afterwards runs at once on the submitting
    // thread. So late work is neither lost nor left holding whatever it
    // captured.
    void stop();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> task);
    // How many threads run the tasks now.
    size_t size() const;

    // The process-wide pool; it lives until exit, where it runs the tasks
    // still queued and joins its threads before OpenSSL's exit cleanup.
    static WorkerPool& shared();

  private:
    using Threads = std::list<std::thread>;

    void start();
    void spawnLocked();
    void run(Threads::iterator self);

    const size_t base_;
    const std::optional<std::chrono::milliseconds> spareIdle_;  // set: the pool grows
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    size_t idle_ = 0;  // threads waiting for a task
    bool stopping_ = false;
    bool stopped_ = false;  // the threads have ended
    Threads threads_;
    std::vector<std::thread> ended_;  // spares that ended, to be joined
};

}  // namespace pontil

#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pontil {

// A few threads for blocking work (HTTP exchanges, key generation, file
// I/O) so the main thread and event-loop threads never wait.
class WorkerPool {
  public:
    explicit WorkerPool(size_t threadCount = 4);
    // Runs the tasks already queued, then joins the threads.
    ~WorkerPool();
    // As the destructor, keeping the pool: a task submitted afterwards runs
    // at once on the submitting thread, so late work is neither lost nor
    // left holding whatever it captured.
    void stop();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> task);
    // How many threads run the tasks.
    size_t size() const { return threads_.size(); }

    // The process-wide pool; it lives until exit, where it runs the tasks
    // still queued and joins its threads before OpenSSL's exit cleanup.
    static WorkerPool& shared();

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    bool stopped_ = false;  // the threads have ended
    std::vector<std::thread> threads_;
};

}  // namespace pontil

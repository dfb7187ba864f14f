#include "PontilKit/base/WorkerPool.h"

#include <openssl/ssl.h>

#include <system_error>

namespace pontil {

WorkerPool::WorkerPool(size_t threadCount) : base_(threadCount == 0 ? 1 : threadCount) {
    start();
}

WorkerPool::WorkerPool(size_t threadCount, std::chrono::milliseconds spareIdle)
    : base_(threadCount == 0 ? 1 : threadCount), spareIdle_(spareIdle) {
    start();
}

void WorkerPool::start() {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < base_; ++i) spawnLocked();
}

WorkerPool::~WorkerPool() {
    stop();
}

void WorkerPool::spawnLocked() {
    auto self = threads_.emplace(threads_.end());
    try {
        // The thread needs the lock before it can touch its entry, so it
        // finds the entry filled in.
        *self = std::thread([this, self] { run(self); });
    } catch (...) {
        threads_.erase(self);
        throw;
    }
}

void WorkerPool::stop() {
    Threads threads;
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;  // from here on no thread is added and none ends idle
        threads.splice(threads.end(), threads_);
        ended.swap(ended_);
    }
    wake_.notify_all();
    for (auto& t : threads)
        if (t.joinable()) t.join();
    for (auto& t : ended)
        if (t.joinable()) t.join();
    // A task that came in after the last thread looked for work is still
    // queued: it runs here, and everything later runs at its submitter.
    std::deque<std::function<void()>> left;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        left.swap(tasks_);
    }
    for (auto& task : left) task();
}

void WorkerPool::submit(std::function<void()> task) {
    std::vector<std::thread> ended;
    {
        std::unique_lock lock(mutex_);
        if (stopped_) {
            lock.unlock();
            task();
            return;
        }
        tasks_.push_back(std::move(task));
        if (spareIdle_ && !stopping_ && tasks_.size() > idle_) {
            try {
                spawnLocked();
            } catch (const std::system_error&) {
                // No thread to be had: the task waits for a busy one.
            }
        }
        ended.swap(ended_);
    }
    wake_.notify_one();
    // Spares that ended have let go of the lock and are returning.
    for (auto& t : ended) t.join();
}

size_t WorkerPool::size() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

WorkerPool& WorkerPool::shared() {
    // The TLS library first (its exit clean-up is registered before the
    // pool's destructor), so tasks that use it end before it is cleaned up.
    static const bool tlsReady = OPENSSL_init_ssl(0, nullptr) == 1;
    (void)tlsReady;
    static WorkerPool pool(4);
    return pool;
}

void WorkerPool::run(Threads::iterator self) {
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            while (tasks_.empty()) {
                if (stopping_) return;
                ++idle_;
                bool spare = spareIdle_ && threads_.size() > base_;
                bool timedOut = false;
                if (spare) {
                    timedOut = wake_.wait_for(lock, *spareIdle_) == std::cv_status::timeout;
                } else {
                    wake_.wait(lock);
                }
                --idle_;
                if (timedOut && tasks_.empty() && !stopping_ && threads_.size() > base_) {
                    ended_.push_back(std::move(*self));
                    threads_.erase(self);
                    return;
                }
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace pontil

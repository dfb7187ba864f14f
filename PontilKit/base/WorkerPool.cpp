#include "PontilKit/base/WorkerPool.h"

#include <openssl/ssl.h>

namespace pontil {

WorkerPool::WorkerPool(size_t threadCount) {
    if (threadCount == 0) threadCount = 1;
    threads_.reserve(threadCount);
    for (size_t i = 0; i < threadCount; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
    stop();
}

void WorkerPool::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    std::lock_guard lock(mutex_);
    stopped_ = true;
}

void WorkerPool::submit(std::function<void()> task) {
    {
        std::unique_lock lock(mutex_);
        if (stopped_) {
            lock.unlock();
            task();
            return;
        }
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

WorkerPool& WorkerPool::shared() {
    // The TLS library first (its exit clean-up is registered before the
    // pool's destructor), so tasks that use it end before it is cleaned up.
    static const bool tlsReady = OPENSSL_init_ssl(0, nullptr) == 1;
    (void)tlsReady;
    static WorkerPool pool(4);
    return pool;
}

void WorkerPool::run() {
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace pontil

#include "PontilKit/WorkerPool.h"

#include <openssl/crypto.h>

namespace pontil {

WorkerPool::WorkerPool(size_t threadCount) {
    if (threadCount == 0) threadCount = 1;
    threads_.reserve(threadCount);
    for (size_t i = 0; i < threadCount; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void WorkerPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

WorkerPool& WorkerPool::shared() {
    // Jobs use OpenSSL (key generation, libcurl's TLS). Setting it up before
    // the pool exists registers its exit cleanup first, so at exit the pool
    // finishes its jobs and joins its threads before OpenSSL frees its state.
    // A call without options returns before setting anything up, so ask for
    // what any TLS use sets up anyway.
    constexpr uint64_t kTlsBasics = OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS;
    static const bool cryptoReady = OPENSSL_init_crypto(kTlsBasics, nullptr) == 1;
    static WorkerPool pool(4);
    (void)cryptoReady;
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

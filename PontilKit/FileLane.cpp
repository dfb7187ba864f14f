#include "PontilKit/FileLane.h"

#include <utility>

#include "PontilKit/PayloadTransfer.h"
#include "PontilKit/WorkerPool.h"

namespace pontil {

void FileLane::post(std::function<void()> task) {
    {
        std::lock_guard guard(lock_);
        tasks_.push_back(std::move(task));
        if (running_) return;
        running_ = true;
    }
    pool_.submit([self = shared_from_this()] { self->runNext(); });
}

// Runs one task, then hands the next to the pool, so a busy lane takes
// turns with the others instead of keeping its thread.
void FileLane::runNext() {
    std::function<void()> task;
    {
        std::lock_guard guard(lock_);
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    task();
    task = nullptr;
    {
        std::lock_guard guard(lock_);
        if (tasks_.empty()) {
            running_ = false;
            return;
        }
    }
    pool_.submit([self = shared_from_this()] { self->runNext(); });
}

WorkerPool& FileLane::payloadPool() {
    // After the payload loops, so that at exit the pool finishes (and its
    // last tasks post back) while the loops still run.
    PayloadTransfer::group();
    static WorkerPool pool(4);
    return pool;
}

}  // namespace pontil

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

// Runs the lane's tasks a few at a time, then hands the rest back to the
// pool, so a busy lane takes turns with the others instead of keeping its
// thread; a few at a time saves a wake-up per task.
void FileLane::runNext() {
    for (int turn = 0; turn < kTasksPerTurn; ++turn) {
        std::function<void()> task;
        {
            std::lock_guard guard(lock_);
            if (tasks_.empty()) {
                running_ = false;
                return;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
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

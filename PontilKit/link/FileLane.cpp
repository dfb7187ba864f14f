#include "PontilKit/link/FileLane.h"

#include <chrono>
#include <utility>

#include "PontilKit/base/WorkerPool.h"
#include "PontilKit/link/PayloadTransfer.h"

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

namespace {

// How long a thread beyond the pool's four waits for work before it ends.
constexpr std::chrono::seconds kSpareIdle{10};

// Stops the payload file pool at exit, ahead of the payload loops.
struct StopAtExit {
    WorkerPool& pool;
    ~StopAtExit() { pool.stop(); }
};

}  // namespace

WorkerPool& FileLane::payloadPool() {
    // Its tasks post back to the payload loops and the loops hand it work
    // (even as they end, when a transfer let go closes its file), so neither
    // may be gone while the other runs: the pool is never freed. At exit it
    // stops while the loops still run and take its last results; what comes
    // later runs on the thread that hands it over.
    static WorkerPool* pool = [] {
        PayloadTransfer::group();
        // It grows while every thread is busy: a write stuck on a disk that
        // stopped answering cannot be cut short, so it must not hold a thread
        // another transfer waits for.
        return new WorkerPool(4, kSpareIdle);
    }();
    // Made after the loops, so ended before them.
    static StopAtExit stopper{*pool};
    return *pool;
}

}  // namespace pontil

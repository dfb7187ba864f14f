#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace pontil {

// A fixed set of single-thread event loops. Each connection is given one
// loop (round-robin) and stays on its thread, so its handlers need no locks.
class EventLoopGroup {
  public:
    explicit EventLoopGroup(size_t threads = 2);
    // Stops every loop and waits for their threads; pending handlers (and the
    // connections they hold) are destroyed with the loops. Safe to run on one
    // of the group's own threads: that thread finishes its current handler,
    // and the process-wide ThreadReaper joins every thread of the group and
    // then destroys the loops.
    ~EventLoopGroup();

    EventLoopGroup(const EventLoopGroup&) = delete;
    EventLoopGroup& operator=(const EventLoopGroup&) = delete;

    // The next loop, round-robin.
    asio::io_context& next();
    asio::io_context& loop(size_t index) { return *state_->loops[index]; }
    size_t size() const { return state_->loops.size(); }
    // Whether the calling thread is one of this group's loop threads.
    bool isLoopThread() const;

  private:
    using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;
    // An io_context whose services can be shut down ahead of its
    // destruction, so pending handlers of every loop are destroyed while all
    // loops still exist (a handler may hold a socket of another loop).
    struct Loop : asio::io_context {
        using asio::io_context::io_context;
        void shutdownServices() { shutdown(); }
    };
    struct State {
        std::vector<std::unique_ptr<Loop>> loops;
        std::vector<WorkGuard> work;
        std::vector<std::thread> threads;
    };
    // Joins every thread, then destroys the pending handlers of all loops.
    static void finish(State& state);

    // Shared with the threads and the reaper, so the loops outlive a thread
    // that is still unwinding when the group is destroyed from inside it.
    std::shared_ptr<State> state_;
    std::atomic<size_t> nextIndex_{0};
};

}  // namespace pontil

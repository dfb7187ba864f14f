#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace asio {
class io_context;
}

namespace pontil {

// A fixed set of single-thread event loops. Each connection is given one
// loop (round-robin) and stays on its thread, so its handlers need no locks.
class EventLoopGroup {
  public:
    explicit EventLoopGroup(size_t threads = 2);
    // Stops every loop and waits for their threads; pending handlers (and the
    // connections they hold) are destroyed with the loops' services, the
    // loops themselves once nothing keeps them (see keepAlive). Safe to run on one
    // of the group's own threads: that thread finishes its current handler,
    // and the process-wide ThreadReaper joins every thread of the group and
    // then destroys the loops.
    ~EventLoopGroup();

    EventLoopGroup(const EventLoopGroup&) = delete;
    EventLoopGroup& operator=(const EventLoopGroup&) = delete;

    // The next loop, round-robin.
    asio::io_context& next();
    asio::io_context& loop(size_t index);
    size_t size() const;
    // Whether the calling thread is one of this group's loop threads.
    bool isLoopThread() const;
    // Keeps the loops (not their threads) in existence while held: a
    // connection holds it, so that its sockets and timers, destroyed on
    // whichever thread lets the connection go last, never outlive their loop.
    std::shared_ptr<void> keepAlive() const { return state_; }

  private:
    // The loops, their work guards and threads; defined in the source, so
    // this header needs no Asio.
    struct State;
    // Joins every thread, then destroys the pending handlers of all loops.
    static void finish(State& state);

    // Shared with the threads and the reaper, so the loops outlive a thread
    // that is still unwinding when the group is destroyed from inside it.
    std::shared_ptr<State> state_;
    std::atomic<size_t> nextIndex_{0};
};

}  // namespace pontil

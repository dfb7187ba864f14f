#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace pontil {

// A fixed set of single-threaded event loops. Connections are handed out
// round-robin and stay on the loop they were given, so everything of one
// connection runs on one thread without further locking.
class EventLoopGroup {
public:
    explicit EventLoopGroup(size_t threads = 2);
    ~EventLoopGroup();
    EventLoopGroup(const EventLoopGroup&) = delete;
    EventLoopGroup& operator=(const EventLoopGroup&) = delete;

    asio::io_context& next();
    size_t size() const { return loops_.size(); }
    // Whether the calling thread is one of this group's loops.
    bool inGroup() const;

private:
    using Guard = asio::executor_work_guard<asio::io_context::executor_type>;
    std::vector<std::unique_ptr<asio::io_context>> loops_;
    std::vector<Guard> guards_;
    std::vector<std::thread> threads_;
    std::atomic<size_t> next_{0};
};

}  // namespace pontil

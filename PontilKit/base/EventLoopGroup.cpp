#include "PontilKit/base/EventLoopGroup.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <thread>
#include <vector>

#include "PontilKit/base/ThreadReaper.h"

namespace pontil {

namespace {

using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

// An io_context whose services can be shut down ahead of its destruction, so
// pending handlers of every loop are destroyed while all loops still exist (a
// handler may hold a socket of another loop).
struct Loop : asio::io_context {
    using asio::io_context::io_context;
    void shutdownServices() { shutdown(); }
};

}  // namespace

struct EventLoopGroup::State {
    std::vector<std::unique_ptr<Loop>> loops;
    std::vector<WorkGuard> work;
    std::vector<std::thread> threads;
};

EventLoopGroup::EventLoopGroup(size_t threads) : state_(std::make_shared<State>()) {
    // Made before the threads, so the reaper outlives this group at exit.
    ThreadReaper::prepare();
    if (threads == 0) threads = 1;
    for (size_t i = 0; i < threads; ++i) {
        state_->loops.push_back(std::make_unique<Loop>(1));
        state_->work.emplace_back(asio::make_work_guard(*state_->loops.back()));
    }
    for (size_t i = 0; i < threads; ++i) {
        state_->threads.emplace_back([state = state_, i] {
            for (;;) {
                try {
                    state->loops[i]->run();
                    return;
                } catch (...) {
                    // A handler must not end the loop for every other
                    // connection on it; carry on with the next one.
                }
            }
        });
    }
    ThreadReaper::groupStarted();
}

EventLoopGroup::~EventLoopGroup() {
    for (auto& w : state_->work) w.reset();
    for (auto& loop : state_->loops) loop->stop();
    if (!isLoopThread()) {
        finish(*state_);
        return;
    }
    // A thread cannot join itself: the reaper joins them all once this one
    // has finished its handler, then lets the loops go.
    if (ThreadReaper::adopt([state = state_] { finish(*state); })) return;
    // Only while the process exits, past the reaper: leave this thread be.
    auto self = std::this_thread::get_id();
    for (auto& t : state_->threads) {
        if (t.get_id() == self) {
            t.detach();  // the loops go when this thread lets its State go
        } else if (t.joinable()) {
            t.join();
        }
    }
    ThreadReaper::groupEnded();
}

void EventLoopGroup::finish(State& state) {
    for (auto& t : state.threads)
        if (t.joinable()) t.join();
    ThreadReaper::groupEnded();
    for (auto& loop : state.loops) loop->shutdownServices();
}

asio::io_context& EventLoopGroup::next() {
    return *state_
                ->loops[nextIndex_.fetch_add(1, std::memory_order_relaxed) % state_->loops.size()];
}

asio::io_context& EventLoopGroup::loop(size_t index) {
    return *state_->loops[index];
}

size_t EventLoopGroup::size() const {
    return state_->loops.size();
}

bool EventLoopGroup::isLoopThread() const {
    auto self = std::this_thread::get_id();
    for (const auto& t : state_->threads)
        if (t.get_id() == self) return true;
    return false;
}

}  // namespace pontil

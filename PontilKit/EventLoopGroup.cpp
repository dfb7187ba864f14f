#include "PontilKit/EventLoopGroup.h"

#include "PontilKit/ThreadReaper.h"

namespace pontil {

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
}

void EventLoopGroup::finish(State& state) {
    for (auto& t : state.threads)
        if (t.joinable()) t.join();
    for (auto& loop : state.loops) loop->shutdownServices();
}

asio::io_context& EventLoopGroup::next() {
    return *state_
                ->loops[nextIndex_.fetch_add(1, std::memory_order_relaxed) % state_->loops.size()];
}

bool EventLoopGroup::isLoopThread() const {
    auto self = std::this_thread::get_id();
    for (const auto& t : state_->threads)
        if (t.get_id() == self) return true;
    return false;
}

}  // namespace pontil

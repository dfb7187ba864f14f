#include "PontilKit/EventLoopGroup.h"

namespace pontil {

EventLoopGroup::EventLoopGroup(size_t threads) : state_(std::make_shared<State>()) {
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
    auto self = std::this_thread::get_id();
    bool onLoopThread = false;
    for (auto& t : state_->threads) {
        if (t.get_id() == self) {
            t.detach();  // the loops go when this thread lets its State go
            onLoopThread = true;
        } else if (t.joinable()) {
            t.join();
        }
    }
    if (!onLoopThread)
        for (auto& loop : state_->loops) loop->shutdownServices();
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

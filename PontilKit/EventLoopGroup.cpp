#include "PontilKit/EventLoopGroup.h"

namespace pontil {

EventLoopGroup::EventLoopGroup(size_t threads) {
    for (size_t i = 0; i < threads; ++i) {
        loops_.push_back(std::make_unique<asio::io_context>(1));
        guards_.push_back(asio::make_work_guard(*loops_.back()));
    }
    for (auto& loop : loops_) threads_.emplace_back([ctx = loop.get()] { ctx->run(); });
}

EventLoopGroup::~EventLoopGroup() {
    guards_.clear();
    for (auto& loop : loops_) loop->stop();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

asio::io_context& EventLoopGroup::next() { return *loops_[next_.fetch_add(1) % loops_.size()]; }

bool EventLoopGroup::inGroup() const {
    for (const auto& loop : loops_)
        if (loop->get_executor().running_in_this_thread()) return true;
    return false;
}

}  // namespace pontil

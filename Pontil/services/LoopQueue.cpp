#include "Pontil/services/LoopQueue.h"

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "PontilKit/base/EventLoopGroup.h"

namespace pontil {

LoopQueue::LoopQueue() : loops_(std::make_shared<EventLoopGroup>(1)) {}

LoopQueue::~LoopQueue() = default;

void LoopQueue::post(Job job) {
    asio::post(loops_->loop(0), std::move(job));
}

void LoopQueue::schedule(std::chrono::milliseconds delay, Job job) {
    // The pending wait owns its timer; stopping the loop drops both.
    auto timer = std::make_shared<asio::steady_timer>(loops_->loop(0), delay);
    timer->async_wait([timer, job = std::move(job)](const asio::error_code& error) {
        if (!error) job();
    });
}

}  // namespace pontil

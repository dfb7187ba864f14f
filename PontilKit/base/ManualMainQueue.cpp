#include "PontilKit/base/ManualMainQueue.h"

#include <algorithm>

namespace pontil {

void ManualMainQueue::post(Job job) {
    std::lock_guard lock(mutex_);
    add(now_, std::move(job));
}

void ManualMainQueue::schedule(std::chrono::milliseconds delay, Job job) {
    std::lock_guard lock(mutex_);
    add(now_ + std::max(delay, std::chrono::milliseconds(0)), std::move(job));
}

void ManualMainQueue::add(Clock::duration due, Job job) {
    jobs_.emplace(Key{due, sequence_++}, std::move(job));
    posted_.notify_all();
}

ManualMainQueue::Clock::duration ManualMainQueue::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

size_t ManualMainQueue::size() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

bool ManualMainQueue::takeDue(Clock::duration until, Job& job) {
    std::lock_guard lock(mutex_);
    if (jobs_.empty() || jobs_.begin()->first.first > until) return false;
    auto first = jobs_.begin();
    now_ = std::max(now_, first->first.first);
    job = std::move(first->second);
    jobs_.erase(first);
    return true;
}

size_t ManualMainQueue::runPending() {
    return advance(Clock::duration::zero());
}

size_t ManualMainQueue::advance(Clock::duration step) {
    Clock::duration until = now() + std::max(step, Clock::duration::zero());
    size_t ran = 0;
    Job job;
    while (takeDue(until, job)) {
        job();
        job = nullptr;
        ++ran;
    }
    std::lock_guard lock(mutex_);
    now_ = std::max(now_, until);
    return ran;
}

bool ManualMainQueue::waitForDue(Clock::duration limit) {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(
        lock, limit, [this] { return !jobs_.empty() && jobs_.begin()->first.first <= now_; });
}

}  // namespace pontil

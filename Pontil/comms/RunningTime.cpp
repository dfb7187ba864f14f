#include "Pontil/comms/RunningTime.h"

#include <algorithm>
#include <vector>

namespace pontil {

std::shared_ptr<RunningTime> RunningTime::make(std::shared_ptr<MainQueue> loop,
                                               std::function<Clock::time_point()> now) {
    return std::shared_ptr<RunningTime>(new RunningTime(std::move(loop), std::move(now)));
}

RunningTime::RunningTime(std::shared_ptr<MainQueue> loop, std::function<Clock::time_point()> now)
    : loop_(std::move(loop)), now_(std::move(now)), origin_(now_()), lastTurn_(origin_) {}

RunningTime::Reading RunningTime::readAt(Clock::time_point at) const {
    if (!loop_) return at - origin_;
    // Since the last turn: a tick not yet come, or a stretch held.
    return credited_ +
           std::clamp<Clock::duration>(at - lastTurn_, Clock::duration::zero(), kMostPerTurn);
}

RunningTime::Reading RunningTime::read() {
    std::lock_guard guard(lock_);
    return readAt(now_());
}

RunningTime::Reading RunningTime::watch(Clock::duration ahead, std::function<void()> reached) {
    std::lock_guard guard(lock_);
    const auto at = now_();
    const auto reading = readAt(at);
    if (!loop_) return reading;
    waiting_.emplace(reading + ahead, std::move(reached));
    if (!ticking_) {
        // Unwatched until now: the time since the last turn counted as one
        // turn's at most, and turns count from here.
        credited_ = reading;
        lastTurn_ = at;
        ticking_ = true;
        schedule();
    }
    return reading;
}

void RunningTime::schedule() {
    loop_->postAfter(kTick, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->tick();
    });
}

void RunningTime::tick() {
    std::vector<std::function<void()>> due;
    {
        std::lock_guard guard(lock_);
        const auto at = now_();
        credited_ = readAt(at);
        lastTurn_ = at;
        while (!waiting_.empty() && waiting_.begin()->first <= credited_) {
            due.push_back(std::move(waiting_.begin()->second));
            waiting_.erase(waiting_.begin());
        }
        ticking_ = !waiting_.empty();
        if (ticking_) schedule();
    }
    for (auto& reached : due)
        if (reached) reached();
}

}  // namespace pontil

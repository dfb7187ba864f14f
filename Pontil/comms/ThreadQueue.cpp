#include "Pontil/comms/ThreadQueue.h"

#include <pthread.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace pontil {

struct ThreadQueue::State {
    using Clock = std::chrono::steady_clock;
    std::mutex lock;
    std::condition_variable changed;
    // By due time, then posting order.
    std::map<std::pair<Clock::time_point, uint64_t>, Job> jobs;
    uint64_t sequence = 0;
    bool stopping = false;
    std::thread thread;

    void add(Clock::time_point due, Job job) {
        {
            std::lock_guard guard(lock);
            if (stopping) return;
            jobs.emplace(std::make_pair(due, sequence++), std::move(job));
        }
        changed.notify_one();
    }

    void run() {
        std::unique_lock guard(lock);
        while (!stopping) {
            if (jobs.empty()) {
                changed.wait(guard);
                continue;
            }
            auto first = jobs.begin();
            if (first->first.first > Clock::now()) {
                changed.wait_until(guard, first->first.first);
                continue;
            }
            Job job = std::move(first->second);
            jobs.erase(first);
            guard.unlock();
            job();
            job = nullptr;
            guard.lock();
        }
        // Dropped outside the lock: a job's captures may post on their way out.
        auto dropped = std::move(jobs);
        guard.unlock();
    }
};

ThreadQueue::ThreadQueue(const std::string& name) : state_(std::make_shared<State>()) {
    state_->thread = std::thread([state = state_, name] {
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        state->run();
    });
}

ThreadQueue::~ThreadQueue() {
    {
        std::lock_guard guard(state_->lock);
        state_->stopping = true;
    }
    state_->changed.notify_one();
    if (state_->thread.get_id() == std::this_thread::get_id())
        state_->thread.detach();
    else
        state_->thread.join();
}

void ThreadQueue::post(Job job) {
    state_->add(State::Clock::now(), std::move(job));
}

void ThreadQueue::schedule(std::chrono::milliseconds delay, Job job) {
    state_->add(State::Clock::now() + delay, std::move(job));
}

}  // namespace pontil

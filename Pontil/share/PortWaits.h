#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PontilKit/base/MainQueue.h"

namespace pontil {

// Sends that found no free payload port, waiting per device, each device's
// in the order they were given. A device's sends are tried again, oldest
// first, whenever a port may have come free for it: an offer that stopped
// listening (free for every device), or for that device alone its link
// coming back, or the time the offering side gave (when a port held for it
// is free again). A device whose send finds no port again waits for the
// next such event; it never holds back another device's sends.
//
// One runner per device at a time: `run` starts it (off the caller's
// thread), and it takes the device's sends with next() until that gives
// nothing. Any thread; the hooks are called outside the lock.
template <class Send>
class PortWaits : public std::enable_shared_from_this<PortWaits<Send>> {
  public:
    using Clock = std::chrono::steady_clock;
    struct Hooks {
        // Starts the runner of a device.
        std::function<void(const std::string& device)> run;
        // Runs a job after a delay; empty: no wake-ups by time.
        std::function<TimerHandle(std::chrono::milliseconds, MainQueue::Job)> after;
        std::function<Clock::time_point()> now = [] { return Clock::now(); };
    };
    // What a device had seen of freed ports when its send tried them.
    using Mark = uint64_t;

    explicit PortWaits(Hooks hooks) : hooks_(std::move(hooks)) {}

    // Taken before a send tries the ports: a port freed after it keeps the
    // device's sends from waiting on it.
    Mark mark(const std::string& device) const {
        std::lock_guard guard(lock_);
        return markOf(device);
    }

    // A new send to `device` goes behind those of its sends that wait or
    // are being tried: true when it did, false when there are none (the
    // caller offers it itself).
    bool joinBehind(const std::string& device, Send& send) {
        std::lock_guard guard(lock_);
        auto line = lines_.find(device);
        if (line == lines_.end() || (line->second.sends.empty() && !line->second.running))
            return false;
        line->second.sends.push_back(std::move(send));
        return true;
    }

    // `send` found no port. `retried`: next() gave it, so it keeps the head
    // of its device's line; else it goes to the end. `freeIn`: when a port
    // may be free for the device again at the latest. Unless a port came
    // free since `seen`, the device's sends wait for the next one.
    void noPort(const std::string& device, Send send, Mark seen, bool retried,
                std::optional<std::chrono::milliseconds> freeIn) {
        bool start = false;
        {
            std::lock_guard guard(lock_);
            auto& line = lines_[device];
            if (retried)
                line.sends.push_front(std::move(send));
            else
                line.sends.push_back(std::move(send));
            line.blocked = markOf(device) == seen;
            if (!line.blocked && !line.running) start = line.running = true;
            if (freeIn && hooks_.after) wakeIn(device, line, *freeIn);
        }
        if (start) hooks_.run(device);
    }

    // A port came free for every device.
    void freed() {
        std::vector<std::string> start;
        {
            std::lock_guard guard(lock_);
            allFreedAt_ = ++events_;
            for (auto& [device, line] : lines_)
                if (unblock(line)) start.push_back(device);
        }
        for (const auto& device : start) hooks_.run(device);
    }

    // A port came free for `device` alone (or its link is new).
    void freed(const std::string& device) {
        bool start = false;
        {
            std::lock_guard guard(lock_);
            freedAt_[device] = ++events_;
            if (auto line = lines_.find(device); line != lines_.end())
                start = unblock(line->second);
        }
        if (start) hooks_.run(device);
    }

    // The runner's next send of `device`, with its mark; nothing ends the
    // run (none left, or the last one found no port again).
    std::optional<std::pair<Send, Mark>> next(const std::string& device) {
        std::lock_guard guard(lock_);
        auto found = lines_.find(device);
        if (found == lines_.end()) return std::nullopt;
        auto& line = found->second;
        if (line.sends.empty() || line.blocked) {
            line.running = false;
            if (line.sends.empty() && !line.wakeAt) lines_.erase(found);
            return std::nullopt;
        }
        std::pair<Send, Mark> taken{std::move(line.sends.front()), markOf(device)};
        line.sends.pop_front();
        return taken;
    }

    size_t waiting(const std::string& device) const {
        std::lock_guard guard(lock_);
        auto found = lines_.find(device);
        return found == lines_.end() ? 0 : found->second.sends.size();
    }

  private:
    struct Line {
        std::deque<Send> sends;
        bool running = false;
        // Its last try found no port, and none came free since.
        bool blocked = false;
        std::optional<Clock::time_point> wakeAt;
        TimerHandle timer;
    };

    Mark markOf(const std::string& device) const {
        auto found = freedAt_.find(device);
        return std::max(allFreedAt_, found == freedAt_.end() ? 0 : found->second);
    }

    // Under the lock: true when the line's runner must start.
    static bool unblock(Line& line) {
        line.blocked = false;
        if (line.running || line.sends.empty()) return false;
        return line.running = true;
    }

    // Under the lock: the earliest wake-up alone is kept.
    void wakeIn(const std::string& device, Line& line, std::chrono::milliseconds delay) {
        const auto due = hooks_.now() + delay;
        if (line.wakeAt && *line.wakeAt <= due) return;
        line.timer.cancel();
        line.wakeAt = due;
        std::weak_ptr<PortWaits> weak = this->weak_from_this();
        line.timer = hooks_.after(delay, [weak, device] {
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard guard(self->lock_);
                if (auto line = self->lines_.find(device); line != self->lines_.end())
                    line->second.wakeAt.reset();
            }
            self->freed(device);
        });
    }

    Hooks hooks_;
    mutable std::mutex lock_;
    std::map<std::string, Line> lines_;
    // Each freeing event gets the next number; a device's mark is the
    // latest that reached it.
    uint64_t events_ = 0;
    uint64_t allFreedAt_ = 0;
    std::map<std::string, uint64_t> freedAt_;
};

}  // namespace pontil

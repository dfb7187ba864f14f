#include "PontilKit/base/ThreadReaper.h"

#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace pontil {

namespace {

struct Reaper {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable groupsDone;
    size_t groups = 0;
    std::deque<std::function<void()>> jobs;
    bool closed = false;
    std::thread thread;

    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock guard(lock);
                wake.wait(guard, [this] { return closed || !jobs.empty(); });
                if (jobs.empty()) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }
};

// Long enough for a handler that is letting its group go to finish, even on a
// loaded machine; a group still owned at exit only delays exit by this much.
constexpr auto kExitGrace = std::chrono::seconds(5);

// At exit: finishes the queued jobs and joins the reaper's thread.
struct Closer {
    Reaper* reaper;
    ~Closer() {
        {
            std::unique_lock guard(reaper->lock);
            reaper->groupsDone.wait_for(guard, kExitGrace, [this] { return reaper->groups == 0; });
            reaper->closed = true;
        }
        reaper->wake.notify_all();
        if (reaper->thread.joinable()) reaper->thread.join();
    }
};

Reaper& reaper() {
    // The TLS library first: its exit clean-up is registered before the
    // closer below and so runs after it, once every adopted thread has ended.
    static const bool tlsReady = OPENSSL_init_ssl(0, nullptr) == 1;
    (void)tlsReady;
    // Never freed: a loop thread may still reach it while the process exits.
    static Reaper* const instance = [] {
        auto* r = new Reaper();
        r->thread = std::thread([r] { r->run(); });
        return r;
    }();
    static Closer closer{instance};
    return *instance;
}

}  // namespace

void ThreadReaper::prepare() {
    reaper();
}

bool ThreadReaper::adopt(std::function<void()> job) {
    Reaper& r = reaper();
    {
        std::lock_guard guard(r.lock);
        if (r.closed) return false;
        r.jobs.push_back(std::move(job));
    }
    r.wake.notify_one();
    return true;
}

void ThreadReaper::groupStarted() {
    Reaper& r = reaper();
    std::lock_guard guard(r.lock);
    ++r.groups;
}

void ThreadReaper::groupEnded() {
    Reaper& r = reaper();
    {
        std::lock_guard guard(r.lock);
        --r.groups;
    }
    r.groupsDone.notify_all();
}

}  // namespace pontil

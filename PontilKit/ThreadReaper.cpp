#include "PontilKit/ThreadReaper.h"

#include <openssl/ssl.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace pontil {

namespace {

struct Reaper {
    std::mutex lock;
    std::condition_variable wake;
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

// At exit: finishes the queued jobs and joins the reaper's thread.
struct Closer {
    Reaper* reaper;
    ~Closer() {
        {
            std::lock_guard guard(reaper->lock);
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

}  // namespace pontil

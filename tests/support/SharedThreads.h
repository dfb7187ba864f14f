#pragma once
// The process-wide threads that open sockets for whoever asks (the shared
// worker pool, the payload loops, the Cast loops), moved into a network
// namespace for a while and back. A namespace is entered per thread, and a
// thread keeps the one it was made in: made by an earlier case, these
// threads would open a test's payload listener or connection outside the
// namespace its links live in (refused); moved in and left there, they
// would open the later cases' sockets in a namespace that no longer has
// their peers.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <latch>
#include <memory>
#include <string>

#include "PontilKit/base/EventLoopGroup.h"
#include "PontilKit/base/WorkerPool.h"
#include "PontilKit/link/PayloadTransfer.h"
#include "PontilKit/tv/CastChannel.h"

namespace pontil::test {

// Moves the shared threads into the namespace /run/netns/`name` and, when
// it goes, back to the main thread's namespace at its making: make it
// before moving the main thread itself.
class SharedThreadsIn {
  public:
    explicit SharedThreadsIn(const std::string& name) {
        home_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        int there = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        moved_ = home_ >= 0 && there >= 0 && moveAll(there);
        if (there >= 0) ::close(there);
    }
    ~SharedThreadsIn() {
        if (home_ < 0) return;
        moveAll(home_);
        ::close(home_);
    }
    SharedThreadsIn(const SharedThreadsIn&) = delete;
    SharedThreadsIn& operator=(const SharedThreadsIn&) = delete;

    bool moved() const { return moved_; }

  private:
    // Every thread takes one task and holds it until all have theirs, so no
    // thread takes two.
    static bool moveAll(int fd) {
        EventLoopGroup& payloads = PayloadTransfer::group();
        EventLoopGroup& cast = CastChannel::loops();
        WorkerPool& pool = WorkerPool::shared();
        auto all = std::make_shared<std::latch>(
            std::ptrdiff_t(payloads.size() + cast.size() + pool.size()));
        auto failed = std::make_shared<std::atomic<int>>(0);
        auto move = [fd, all, failed] {
            if (::setns(fd, CLONE_NEWNET) != 0) ++*failed;
            all->arrive_and_wait();
        };
        for (EventLoopGroup* loops : {&payloads, &cast})
            for (size_t i = 0; i < loops->size(); ++i) asio::post(loops->loop(i), move);
        for (size_t i = 0; i < pool.size(); ++i) pool.submit(move);
        all->wait();
        return *failed == 0;
    }

    int home_ = -1;
    bool moved_ = false;
};

// Moves the calling thread into /run/netns/`name` for its life and back
// to where it was.
class ThreadIn {
  public:
    explicit ThreadIn(const std::string& name)
        : home_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        int there = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        entered_ = home_ >= 0 && there >= 0 && ::setns(there, CLONE_NEWNET) == 0;
        if (there >= 0) ::close(there);
    }
    ~ThreadIn() {
        if (home_ < 0) return;
        ::setns(home_, CLONE_NEWNET);
        ::close(home_);
    }
    ThreadIn(const ThreadIn&) = delete;
    ThreadIn& operator=(const ThreadIn&) = delete;

    bool entered() const { return entered_; }

  private:
    int home_;
    bool entered_ = false;
};

}  // namespace pontil::test

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "PontilKit/link/FileLane.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;

constexpr auto kDeadline = 60s;

// A sink whose write() blocks: a pipe nobody reads, its buffer full, as a
// disk that has stopped answering. Draining it lets the write finish.
struct StuckSink {
    StuckSink() {
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        std::vector<char> fill(1 << 16);
        while (::write(fds[1], fill.data(), fill.size()) > 0) {
        }
        while (::write(fds[1], fill.data(), 1) > 0) {
        }
        ::fcntl(fds[1], F_SETFL, 0);  // the next write blocks
    }
    ~StuckSink() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void write() {
        char byte = 0;
        EXPECT_EQ(::write(fds[1], &byte, 1), 1);
    }
    // Reads until the pending write has gone through.
    void drain(const std::atomic<bool>& written) {
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        std::vector<char> buffer(1 << 16);
        while (!written.load())
            if (::read(fds[0], buffer.data(), buffer.size()) <= 0) std::this_thread::yield();
    }
    int fds[2] = {-1, -1};
};

// Transfers whose disks have stopped, each in its own lane of the payload
// file pool, hold their own threads only: another transfer's file work still
// runs.
TEST(FileLaneStuckDisks, OtherTransfersStillMakeProgress) {
    for (int stuck : {4, 8}) {
        SCOPED_TRACE(std::to_string(stuck) + " stuck sinks");
        struct Stuck {
            StuckSink sink;
            std::atomic<bool> written{false};
        };
        std::vector<std::shared_ptr<Stuck>> sinks;
        std::vector<std::shared_ptr<FileLane>> lanes;
        for (int i = 0; i < stuck; ++i) {
            auto s = std::make_shared<Stuck>();
            auto lane = std::make_shared<FileLane>(FileLane::payloadPool());
            lane->post([s] {
                s->sink.write();
                s->written = true;
            });
            sinks.push_back(s);
            lanes.push_back(lane);
        }

        std::mutex m;
        std::condition_variable done;
        int chunks = 0;
        auto other = std::make_shared<FileLane>(FileLane::payloadPool());
        for (int i = 0; i < 3; ++i)
            other->post([&] {
                std::lock_guard lock(m);
                ++chunks;
                done.notify_all();
            });
        {
            std::unique_lock lock(m);
            EXPECT_TRUE(done.wait_for(lock, kDeadline, [&] { return chunks == 3; }));
        }

        // Every stuck lane goes on once its disk does.
        for (auto& s : sinks) s->sink.drain(s->written);
        std::unique_lock lock(m);
        done.wait(lock, [&] { return chunks == 3; });  // nothing refers to this frame after
    }
}

}  // namespace
}  // namespace pontil

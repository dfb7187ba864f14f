#pragma once

// Two TVs on a network of the test's own: a castv2 receiver on port 8009
// behind a multicast-dns responder and, when asked, gmediarender, in the
// TV's namespace of a NamespacePair. Our side runs in the other namespace:
// on a thread of its own (inTvNetwork) or on the calling thread for a while
// (ThreadInUs), with the process-wide threads it uses moved there too.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PontilKit/base/EventLoopGroup.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "PontilKit/base/WorkerPool.h"
#include "PontilKit/tv/CastChannel.h"
#include "PontilKit/tv/GoogleCast.h"
#include "PontilKit/tv/TvPlayer.h"
#include "tests/kit/CastReceiverPeer.h"
#include "tests/kit/TvSearchPeers.h"
#include "tests/support/Needs.h"
#include "tests/support/SharedThreads.h"

namespace pontil::kit_test {

using namespace std::chrono_literals;

// The Cast receiver answers on an address of its own on the TV's side: a
// renderer at a Cast receiver's host counts as that receiver and is left out.
inline constexpr const char* kCastAddress = "10.213.7.3";
inline constexpr int kRendererPort = 49494;
inline const std::string kMedia(GoogleCast::mediaNamespace);

inline TvExecutor poster(const std::shared_ptr<MainQueue>& queue) {
    return [weak = std::weak_ptr<MainQueue>(queue)](std::function<void()> job) {
        if (auto q = weak.lock()) q->post(std::move(job));
    };
}

// Runs a manual queue as the main thread would: jobs as they come, and its
// clock moved on with real time, so the one-second follow runs as it would.
class RealTimeQueue {
  public:
    explicit RealTimeQueue(
        std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>())
        : queue(std::move(main)) {}

    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = 40s) {
        auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            catchUp();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            queue->waitForDue(20ms);
        }
    }

    std::shared_ptr<ManualMainQueue> queue;

  private:
    void catchUp() {
        auto now = std::chrono::steady_clock::now();
        queue->advance(now - last_);
        last_ = now;
        queue->runPending();
    }
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// The process-wide threads our side uses, started outside our namespace
// by an earlier test of the same process, moved into it for the test and
// back afterwards (tests/support/SharedThreads.h).
class SharedThreadsIn : public test::SharedThreadsIn {
  public:
    explicit SharedThreadsIn(const NamespacePair& ns) : test::SharedThreadsIn(ns.us) {}
};

// The TV's side: the namespaces, the Cast receiver's own address, its
// responder and the receiver itself, and (when asked) a gmediarender.
class TvNetwork {
  public:
    explicit TvNetwork(bool withRenderer) : uuid_("pontil-tv-" + ns.tvLink) {
        if (!ns.ready) return;
        if (run({"ip", "-n", ns.tv, "addr", "add", std::string(kCastAddress) + "/24", "dev",
                 ns.tvLink}) != 0) {
            why = "cannot add the Cast receiver's address";
            return;
        }
        CastTvRecord lounge{"Lounge-1", "lounge-1", "Lounge", 8009, kCastAddress};
        responder = std::make_unique<CastResponder>(ns, std::vector<CastAnswer>{{{}, {lounge}}});
        receiver = std::make_unique<CastReceiver>(
            std::vector<std::string>{"listen=" + std::string(kCastAddress) + ":8009"},
            std::vector<std::string>{"ip", "netns", "exec", ns.tv});
        if (withRenderer)
            renderer = std::make_unique<Renderer>(ns, "Bedroom", uuid_, kRendererPort);
    }

    // From our side of the pair.
    bool waitReady() {
        if (!responder->waitReady()) return fail("the mDNS responder did not start");
        if (receiver->port() != 8009) return fail("the Cast receiver did not start");
        if (renderer && !renderer->waitReady()) return fail("gmediarender did not start");
        return true;
    }

    TvRenderer castTv() const {
        return TvRenderer("cast:lounge-1", "Lounge", "", std::nullopt,
                          CastEndpoint{kCastAddress, 8009});
    }
    bool isRenderer(const TvRenderer& tv) const {
        return tv.id == "uuid:" + uuid_ && tv.name == "Bedroom" && !tv.cast &&
               tv.host() == tvAddress;
    }

    std::string logs() const {
        std::string text = "responder log:\n" + (responder ? responder->log() : "") + "\n";
        if (renderer) text += "gmediarender log:\n" + renderer->log() + "\n";
        return text;
    }

    NamespacePair ns;
    std::string why;
    std::unique_ptr<CastResponder> responder;
    std::unique_ptr<CastReceiver> receiver;
    std::unique_ptr<Renderer> renderer;

  private:
    bool fail(std::string text) {
        why = std::move(text);
        return false;
    }
    std::string uuid_;
};

// Runs `body` on a thread of our side's namespace, with the process-wide
// threads moved there too, once the TVs are ready.
inline void inTvNetwork(TvNetwork& tvs, const std::function<void()>& body) {
    std::thread([&] {
        ASSERT_TRUE(tvs.ns.enterUs());
        SharedThreadsIn shared(tvs.ns);
        ASSERT_TRUE(shared.moved());
        ASSERT_TRUE(tvs.waitReady()) << tvs.why;
        body();
    }).join();
}

// Moves the calling thread into our side's namespace for its life and
// back to where it was. Make it after SharedThreadsIn, whose way back is
// the main thread's namespace.
class ThreadInUs {
  public:
    explicit ThreadInUs(const NamespacePair& ns)
        : home_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        entered_ = home_ >= 0 && ns.enterUs();
    }
    ~ThreadInUs() {
        if (home_ < 0) return;
        ::setns(home_, CLONE_NEWNET);
        ::close(home_);
    }
    ThreadInUs(const ThreadInUs&) = delete;
    ThreadInUs& operator=(const ThreadInUs&) = delete;

    bool entered() const { return entered_; }

  private:
    int home_;
    bool entered_ = false;
};

}  // namespace pontil::kit_test

// The TV network's namespaces, its programs and their peers, or a skip
// saying what is missing.
#define PONTIL_NEED_TV_NETWORK(network, withRenderer)                      \
    do {                                                                   \
        PONTIL_NEED_NAMESPACES((network).ns);                              \
        if ((withRenderer) && !::pontil::kit_test::onPath("gmediarender")) \
            PONTIL_SKIP() << "gmediarender is not installed";              \
        PONTIL_NEED_NODE_PEERS();                                          \
        ASSERT_TRUE((network).why.empty()) << (network).why;               \
    } while (0)

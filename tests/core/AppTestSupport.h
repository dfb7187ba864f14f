#pragma once
// An application model over fakes: a temporary folder for its files,
// in-memory defaults, a manual main queue with a virtual clock, a captured
// log and a LAN link on free loopback ports whose broadcasts are scripted.

#include <gtest/gtest.h>

#include <deque>

#include "Pontil/core/AppModel.h"
#include "Pontil/platform/fake/CapturingLogSink.h"
#include "Pontil/platform/fake/FakeHostInfo.h"
#include "Pontil/platform/fake/FakePaths.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "tests/core/CoreTestSupport.h"

namespace pontil::test {

class AppHarness {
  public:
    AppHarness() {
        env.main = queue;
        env.defaults = defaults;
        env.paths = std::make_shared<FakePaths>(folder.path());
        env.host = std::make_shared<FakeHostInfo>("Test Host");
        // No battery, whatever this machine has.
        env.powerSupplies = folder.path() / "power_supply";
        env.log = log;
        env.link.udpPort = 0;
        env.link.tcpPorts = {0, 0};
        env.uptime = [q = queue.get()] { return q->now(); };
        env.findTvs = [](PlayOnTvModel::FinderDone done) { done({}); };
        env.searchesTvs = false;
        env.broadcast = [this](LanLink&) {
            std::lock_guard guard(broadcastLock);
            if (broadcasts.empty()) return LanLink::BroadcastResult::sent;
            auto next = broadcasts.front();
            if (broadcasts.size() > 1) broadcasts.pop_front();
            return next;
        };
    }
    ~AppHarness() { dropModel(); }

    // Lets the model go the way the program does. A link start still under
    // way posts back to the queue from a worker: let it land first, or it
    // would post to a queue that is gone. Then the model goes, on this
    // thread, while the queue exists.
    void dropModel() {
        if (model) runUntil([&] { return !model->isLinking(); });
        model.reset();
        queue->runPending();
    }

    AppModel& make() {
        model = AppModel::create(env);
        return *model;
    }

    // Runs the main queue until `condition` holds; jobs posted by the link
    // and the worker pool arrive in real time.
    bool runUntil(const std::function<bool()>& condition,
                  std::chrono::seconds limit = std::chrono::seconds(60)) {
        auto end = std::chrono::steady_clock::now() + limit;
        queue->runPending();
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            queue->waitForDue(std::chrono::milliseconds(20));
            queue->runPending();
        }
        return true;
    }

    // Makes the model and waits until its link runs.
    AppModel& makeStarted() {
        make();
        EXPECT_TRUE(runUntil([&] { return model->link() || model->error->has_value(); }));
        EXPECT_FALSE(model->error->has_value()) << model->error->value_or("");
        return *model;
    }

    // Broadcast outcomes in order; the last one repeats.
    void scriptBroadcasts(std::deque<LanLink::BroadcastResult> results) {
        std::lock_guard guard(broadcastLock);
        broadcasts = std::move(results);
    }

    TempFolder folder;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    AppEnvironment env;
    std::shared_ptr<AppModel> model;

  private:
    std::mutex broadcastLock;
    std::deque<LanLink::BroadcastResult> broadcasts;
};

}  // namespace pontil::test

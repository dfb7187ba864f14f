// Sends waiting for a payload port, per device, on their own: the order
// within a device, devices that never hold each other back, and the events
// that wake a device (a port freed for all, for one device, a hold's end).
#include <gtest/gtest.h>

#include "Pontil/share/PortWaits.h"
#include "PontilKit/base/ManualMainQueue.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;

// The waits of a few devices, with sends named by strings. Runners do not
// start by themselves: run() plays the worker for the devices the waits
// asked to run, with the ports the test gives out.
struct Ports {
    std::shared_ptr<ManualMainQueue> clock = std::make_shared<ManualMainQueue>();
    std::vector<std::string> asked;  // devices whose runner the waits started
    std::shared_ptr<PortWaits<std::string>> waits = [this] {
        PortWaits<std::string>::Hooks hooks;
        hooks.run = [this](const std::string& device) { asked.push_back(device); };
        hooks.after = [this](std::chrono::milliseconds delay, MainQueue::Job job) {
            return clock->postAfter(delay, std::move(job));
        };
        hooks.now = [this] { return std::chrono::steady_clock::time_point(clock->now()); };
        return std::make_shared<PortWaits<std::string>>(std::move(hooks));
    }();
    // How many ports each device finds free now, and when a held one is
    // free again (for the waits).
    std::map<std::string, int> free;
    std::optional<std::chrono::milliseconds> freeIn;
    std::vector<std::string> offered;

    // A new send, as the plug-in makes it: behind the device's waiting
    // sends, else tried at once.
    void send(const std::string& device, std::string name) {
        const auto mark = waits->mark(device);
        if (waits->joinBehind(device, name)) return;
        tryPort(device, std::move(name), mark, false);
    }
    void tryPort(const std::string& device, std::string name, uint64_t mark, bool retried) {
        if (free[device] > 0) {
            --free[device];
            offered.push_back(name);
            return;
        }
        waits->noPort(device, std::move(name), mark, retried, freeIn);
    }
    // The runners the waits asked for, until none is left.
    void run() {
        while (!asked.empty()) {
            auto device = asked.front();
            asked.erase(asked.begin());
            while (auto next = waits->next(device))
                tryPort(device, std::move(next->first), next->second, true);
        }
    }
};

struct Case {
    const char* name;
    std::function<void(Ports&)> steps;
    std::vector<std::string> offered;  // in this order within a device
    size_t rWaits, qWaits;
};

const Case kCases[] = {
    {"a device's sends leave in the order given, a retry keeps its place",
     [](Ports& p) {
         p.send("R", "r1");
         p.send("R", "r2");
         p.free["R"] = 1;
         p.waits->freed();
         p.run();  // r1 leaves, r2 finds no port and stays first
         p.send("R", "r3");
         p.free["R"] = 2;
         p.waits->freed();
         p.run();
     },
     {"r1", "r2", "r3"},
     0,
     0},
    {"a device that finds no port never holds back a send to another",
     [](Ports& p) {
         p.send("R", "r1");
         p.send("R", "r2");
         p.free["Q"] = 1;
         p.send("Q", "q1");
         EXPECT_EQ(p.offered, std::vector<std::string>{"q1"}) << "Q's send waited behind R's";
         p.waits->freed();  // a port freed for all: R finds none again, Q is unaffected
         p.run();
     },
     {"q1"},
     2,
     0},
    {"a port freed for every device runs each device's line",
     [](Ports& p) {
         p.send("R", "r1");
         p.send("Q", "q1");
         p.free["R"] = p.free["Q"] = 1;
         p.waits->freed();
         p.run();
     },
     {"r1", "q1"},
     0,
     0},
    {"a port freed for one device wakes that device alone",
     [](Ports& p) {
         p.send("R", "r1");
         p.send("Q", "q1");
         p.free["R"] = p.free["Q"] = 1;
         p.waits->freed("Q");
         p.run();
     },
     {"q1"},
     1,
     0},
    {"a port freed while a send tried it keeps the send from waiting",
     [](Ports& p) {
         const auto mark = p.waits->mark("R");
         p.waits->freed();                   // came while r1 was binding
         p.tryPort("R", "r1", mark, false);  // which found none
         p.free["R"] = 1;
         p.run();
     },
     {"r1"},
     0,
     0},
    {"a new send waits behind a send being tried again",
     [](Ports& p) {
         p.send("R", "r1");
         p.waits->freed();
         auto next = p.waits->next("R");  // the runner holds r1
         ASSERT_TRUE(next);
         p.send("R", "r2");  // goes behind, although the line is empty now
         p.tryPort("R", next->first, next->second, true);
         EXPECT_FALSE(p.waits->next("R")) << "the run goes on without a port";
         p.asked.clear();
         p.free["R"] = 2;
         p.waits->freed("R");
         p.run();
     },
     {"r1", "r2"},
     0,
     0},
    {"a hold's end wakes its device with nothing else happening",
     [](Ports& p) {
         p.freeIn = 40s;
         p.send("R", "r1");
         p.freeIn.reset();
         p.send("Q", "q1");
         p.free["R"] = p.free["Q"] = 1;
         p.clock->advance(39s);
         p.run();
         EXPECT_TRUE(p.offered.empty()) << "woken before the hold ended";
         p.clock->advance(1s);
         p.run();
     },
     {"r1"},
     0,
     1},
    {"the earliest hold's end counts, and a device woken finds its sends again",
     [](Ports& p) {
         p.freeIn = 30s;
         p.send("R", "r1");
         p.freeIn = 10s;
         p.send("R", "r2");  // behind r1: its own end is never asked
         p.waits->freed("R");
         p.run();  // r1 finds none again, with a hold ending sooner
         p.clock->advance(10s);
         p.freeIn.reset();
         p.free["R"] = 2;
         p.run();
     },
     {"r1", "r2"},
     0,
     0},
};

TEST(PortWaits, SendsWaitPerDeviceAndWakeOnWhatFreesTheirPorts) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Ports p;
        c.steps(p);
        // Devices run side by side: only each device's own order counts.
        auto ofDevice = [](const std::vector<std::string>& names, char device) {
            std::vector<std::string> out;
            for (const auto& name : names)
                if (std::tolower(name[0]) == std::tolower(device)) out.push_back(name);
            return out;
        };
        for (char device : {'R', 'Q'})
            EXPECT_EQ(ofDevice(p.offered, device), ofDevice(c.offered, device));
        EXPECT_EQ(p.waits->waiting("R"), c.rWaits);
        EXPECT_EQ(p.waits->waiting("Q"), c.qWaits);
    }
}

// A wake-up that comes after the waits are gone does nothing.
TEST(PortWaits, AWakeUpAfterTheWaitsAreGoneIsHarmless) {
    Ports p;
    p.freeIn = 5s;
    p.send("R", "r1");
    p.waits.reset();
    EXPECT_EQ(p.clock->advance(5s), 1u);
    EXPECT_TRUE(p.asked.empty());
}

}  // namespace
}  // namespace pontil

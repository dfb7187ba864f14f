// The phone's hotspot over a scripted Wi-Fi on the virtual clock: joining
// with its statuses, cancelling, and learning a phone's network from the
// kernel's route table.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "Pontil/platform/fake/CapturingLogSink.h"
#include "Pontil/platform/fake/FakeWifiControl.h"
#include "Pontil/services/PhoneHotspot.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;
using Kind = PhoneHotspot::Status::Kind;

const std::string kPhone = "11111111111111111111111111111111";
const std::string kHeading =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// 192.168.43.1 as the kernel prints it: the address's integer on this machine.
const std::string kPhoneGateway = "012BA8C0";

std::string route(const std::string& destination, const std::string& gateway,
                  const std::string& flags, int metric, const std::string& iface = "wlan0") {
    return iface + "\t" + destination + "\t" + gateway + "\t" + flags + "\t0\t0\t" +
           std::to_string(metric) + "\t00000000\t0\t0\t0\n";
}

class HotspotBench {
  public:
    explicit HotspotBench(std::shared_ptr<Defaults> store = Defaults::inMemory())
        : defaults(std::move(store)) {
        PhoneHotspot::Options options;
        options.wifi = wifi;
        options.queue = queue;
        options.uptime = [q = queue.get()] { return q->now(); };
        options.routeTable = folder / "route";
        options.log = log;
        hotspot = std::make_unique<PhoneHotspot>(defaults, options);
        writeRoutes(kHeading + route("00000000", kPhoneGateway, "0003", 600));
    }
    void writeRoutes(const std::string& table) { std::ofstream(folder / "route") << table; }
    void know(const std::string& ssid) {
        defaults->set("phoneHotspots", JSONObject{{kPhone, JSONValue(ssid)}});
    }
    void join(const std::string& id = kPhone) {
        hotspot->join(id, [this](std::optional<PhoneHotspot::Status> status) {
            std::lock_guard guard(lock);
            statuses.push_back(!status                         ? "connected"
                               : status->kind == Kind::waiting ? "waiting " + status->text
                               : status->kind == Kind::joining ? "joining " + status->text
                                                               : "failed " + status->text);
        });
    }
    Calls reported() {
        std::lock_guard guard(lock);
        return std::exchange(statuses, {});
    }

    test::TempFolder folder;
    std::shared_ptr<Defaults> defaults;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeWifiControl> wifi = std::make_shared<FakeWifiControl>();
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    std::unique_ptr<PhoneHotspot> hotspot;
    std::mutex lock;
    Calls statuses;
};

TEST(PhoneHotspotJoin, WhatTheFirstStepFindsDecidesTheOutcome) {
    struct Case {
        const char* name;
        std::optional<std::string> interface;
        std::optional<std::string> current;
        bool visible;
        std::optional<std::string> associateError;
        Calls statuses;
        Calls wifiCalls;
    } cases[] = {
        {"already on the network: no scan", "wlan0", "Pixel Net", false, {}, {"connected"}, {}},
        {"on another network, the phone's seen",
         "wlan0",
         "Office",
         true,
         {},
         {"joining Pixel Net", "connected"},
         {"scan Pixel Net", "associate wlan0 Pixel Net"}},
        {"the association fails",
         "wlan0",
         {},
         true,
         "Secrets were required, but not provided",
         {"joining Pixel Net", "failed Couldn't join Pixel Net. Pick it once in the Wi-Fi menu."},
         {"scan Pixel Net", "associate wlan0 Pixel Net"}},
        {"no Wi-Fi", {}, {}, true, {}, {"failed This computer doesn't have Wi-Fi"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HotspotBench f;
        f.know("Pixel Net");
        f.wifi->setInterface(c.interface);
        f.wifi->setCurrent(c.current);
        if (c.visible) f.wifi->setVisible({"Pixel Net"});
        f.wifi->failAssociation(c.associateError);
        f.join();
        f.queue->runPending();
        EXPECT_EQ(f.reported(), c.statuses);
        EXPECT_EQ(f.wifi->take(), c.wifiCalls);
        // The system's own words reach the log only.
        auto errors = f.log->messages(LogLevel::error);
        if (c.associateError) {
            EXPECT_EQ(errors, Calls{"Couldn't join Pixel Net: " + *c.associateError});
            EXPECT_EQ(f.log->lines().at(0).category, "hotspot");
        } else {
            EXPECT_TRUE(errors.empty());
        }
        f.queue->advance(200s);
        EXPECT_TRUE(f.reported().empty()) << "the attempt ended";
    }
}

TEST(PhoneHotspotJoin, WithoutAKnownNetworkNothingIsReported) {
    struct Case {
        const char* name;
        std::optional<JSONValue> stored;
    } cases[] = {
        {"nothing stored", std::nullopt},
        {"another phone's", JSONObject{{"2222", JSONValue("Other")}}},
        {"a name that is not text spoils the table",
         JSONObject{{kPhone, JSONValue("Pixel Net")}, {"2222", JSONValue(int64_t(7))}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HotspotBench f;
        if (c.stored) f.defaults->set("phoneHotspots", *c.stored);
        f.join();
        EXPECT_EQ(f.queue->size(), 0u);
        f.queue->advance(200s);
        EXPECT_TRUE(f.reported().empty());
        EXPECT_TRUE(f.wifi->take().empty());
    }
}

TEST(PhoneHotspotJoin, ScansEveryThreeSecondsUntilTheNetworkShows) {
    HotspotBench f;
    f.know("Pixel Net");
    f.join();
    f.queue->runPending();
    f.queue->advance(3s);
    EXPECT_EQ(f.reported(), (Calls{"waiting Pixel Net", "waiting Pixel Net"}));
    f.wifi->setVisible({"Pixel", "Pixel Net 2", "Pixel Net"});
    f.queue->advance(2999ms);
    EXPECT_TRUE(f.reported().empty());
    f.queue->advance(1ms);
    EXPECT_EQ(f.reported(), (Calls{"joining Pixel Net", "connected"}));
    EXPECT_EQ(f.wifi->take(), (Calls{"scan Pixel Net", "scan Pixel Net", "scan Pixel Net",
                                     "associate wlan0 Pixel Net"}));
}

TEST(PhoneHotspotJoin, TheScanAfterTheLastWaitStillRunsAtTheTwoMinuteMark) {
    for (bool seenLast : {true, false}) {
        SCOPED_TRACE(seenLast ? "seen at the last scan" : "never seen");
        HotspotBench f;
        f.know("Pixel Net");
        f.join();
        f.queue->runPending();
        f.queue->advance(117s);
        auto waits = f.reported();
        EXPECT_EQ(waits.size(), 40u);
        if (seenLast) f.wifi->setVisible({"Pixel Net"});
        f.queue->advance(3s);
        Calls last = {
            "failed Couldn't find Pixel Net. Turn on your phone's hotspot and try again."};
        if (seenLast) last = {"joining Pixel Net", "connected"};
        EXPECT_EQ(f.reported(), last);
        auto calls = f.wifi->take();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "scan Pixel Net"), 41);
        f.queue->advance(60s);
        EXPECT_TRUE(f.reported().empty());
    }
}

TEST(PhoneHotspotCancel, AWaitingAttemptStopsSilentlyAndOnlyTheNewestJoinReports) {
    struct Case {
        const char* name;
        bool joinAgain;
    } cases[] = {{"cancel in the wait", false}, {"a second join", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HotspotBench f;
        f.know("Pixel Net");
        f.join();
        f.queue->runPending();
        EXPECT_EQ(f.reported(), Calls{"waiting Pixel Net"});
        f.queue->advance(1s);
        if (c.joinAgain)
            f.join();
        else
            f.hotspot->cancel();
        f.queue->runPending();
        f.wifi->take();
        // The first attempt's poll at 3 s finds itself outdated.
        f.queue->advance(2s);
        f.queue->advance(2s);
        auto reported = f.reported();
        auto scans = f.wifi->take();
        if (c.joinAgain) {
            // One wait for the new attempt at 1 s and one at 4 s, none from the old one.
            EXPECT_EQ(reported, (Calls{"waiting Pixel Net", "waiting Pixel Net"}));
            EXPECT_EQ(scans, (Calls{"scan Pixel Net"}));
        } else {
            EXPECT_TRUE(reported.empty());
            EXPECT_TRUE(scans.empty());
        }
    }
}

TEST(PhoneHotspotCancel, ACancelDuringTheAssociationStillGetsItsResult) {
    HotspotBench f;
    f.know("Pixel Net");
    f.wifi->setVisible({"Pixel Net"});
    f.wifi->holdAssociations(true);
    f.join();
    // The queue's step blocks in the association: run it on a thread of its own.
    std::thread step([&] { f.queue->runPending(); });
    ASSERT_TRUE(f.wifi->waitForAssociation());
    f.hotspot->cancel();
    f.wifi->holdAssociations(false);
    step.join();
    f.queue->runPending();
    EXPECT_EQ(f.reported(), (Calls{"joining Pixel Net", "connected"}));
}

TEST(PhoneHotspotLearn, APhoneThatIsTheRouterTeachesTheNetworksName) {
    struct Case {
        const char* name;
        std::string routes;
        std::string host;
        bool learned;
    } cases[] = {
        {"the router's address", kHeading + route("00000000", kPhoneGateway, "0003", 600),
         "192.168.43.1", true},
        {"behind the mapped prefix", kHeading + route("00000000", kPhoneGateway, "0003", 600),
         "::ffff:192.168.43.1", true},
        {"another host", kHeading + route("00000000", kPhoneGateway, "0003", 600), "192.168.43.7",
         false},
        {"another host, mapped", kHeading + route("00000000", kPhoneGateway, "0003", 600),
         "::ffff:192.168.43.17", false},
        {"no default route", kHeading + route("002BA8C0", "00000000", "0001", 600), "192.168.43.1",
         false},
        {"a default route that is down", kHeading + route("00000000", kPhoneGateway, "0002", 600),
         "192.168.43.1", false},
        {"several default routes: the lowest metric is the router",
         kHeading + route("00000000", "0100A8C0", "0003", 100, "eth0") +
             route("00000000", kPhoneGateway, "0003", 50) +
             route("002BA8C0", "00000000", "0001", 0),
         "192.168.43.1", true},
        {"several, another one cheaper",
         kHeading + route("00000000", kPhoneGateway, "0003", 600) +
             route("00000000", "0100A8C0", "0003", 100, "eth0"),
         "192.168.43.1", false},
        {"no table", "", "192.168.43.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HotspotBench f;
        f.writeRoutes(c.routes);
        f.wifi->setCurrent("Pixel Net");
        EXPECT_TRUE(f.hotspot->learn(kPhone, c.host));
        auto stored = f.defaults->value("phoneHotspots");
        if (c.learned) {
            ASSERT_TRUE(stored);
            EXPECT_EQ(*stored, JSONValue(JSONObject{{kPhone, JSONValue("Pixel Net")}}));
        } else {
            EXPECT_FALSE(stored);
        }
    }
}

TEST(PhoneHotspotLearn, OnlyANewNameIsWrittenAndLogged) {
    test::TempFolder home;
    auto file = home / "defaults.json";
    HotspotBench f(Defaults::atPath(file));
    f.wifi->setCurrent("Pixel Net");
    f.defaults->set("phoneHotspots",
                    JSONObject{{kPhone, JSONValue("Old Net")}, {"2222", JSONValue("Other")}});
    EXPECT_TRUE(f.hotspot->learn(kPhone, "192.168.43.1"));
    EXPECT_EQ(
        *f.defaults->value("phoneHotspots"),
        JSONValue(JSONObject{{kPhone, JSONValue("Pixel Net")}, {"2222", JSONValue("Other")}}));
    EXPECT_EQ(f.log->messages(LogLevel::info), Calls{"Learned the phone's hotspot Pixel Net"});
    // Known already: the file is not written again (it would come back).
    std::filesystem::remove(file);
    EXPECT_TRUE(f.hotspot->learn(kPhone, "::ffff:192.168.43.1"));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(f.log->messages(LogLevel::info).size(), 1u);
}

TEST(PhoneHotspotLearn, AnUnreadableNameAsksForWhatTheNextConnectionNeeds) {
    struct Case {
        const char* name;
        std::optional<std::string> interface;
        std::optional<Ssid> current;
        bool result;
    } cases[] = {
        {"no Wi-Fi", {}, Ssid{'N'}, false},
        {"not associated", "wlan0", {}, false},
        // Asking again would not make bytes text: nothing is kept.
        {"a name that is not UTF-8", "wlan0", Ssid{'N', 0xff, 'e', 't'}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HotspotBench f;
        f.wifi->setInterface(c.interface);
        if (c.current) f.wifi->setCurrentBytes(*c.current);
        EXPECT_EQ(f.hotspot->learn(kPhone, "192.168.43.1"), c.result);
        EXPECT_FALSE(f.defaults->value("phoneHotspots"));
        EXPECT_TRUE(f.log->lines().empty());
    }
}

}  // namespace
}  // namespace pontil

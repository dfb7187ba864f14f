// The nearby finder over a scripted central on the virtual clock: what it
// asks the central, what it reports, and when a search ends.
#include <gtest/gtest.h>

#include "Pontil/platform/fake/CapturingLogSink.h"
#include "Pontil/platform/fake/FakeBleCentral.h"
#include "Pontil/services/NearbyFinder.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "tests/support/NearbySeal.h"

namespace pontil {
namespace nearby_finder_tests {
namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

const std::string kOwnId = "0123456789abcdef0123456789abcdef";
const std::string kService(Nearby::service);
const BleAttribute kRequest{"/phone/service/request", std::string(Nearby::request)};
const BleAttribute kAnswer{"/phone/service/answer", std::string(Nearby::answer)};

// One sealed answer and a forged one, made once for the suite.
const test::SealedAnswers& sealed() {
    static const auto answers = test::sealAnswers({
        {"phone", R"({"i":"phone_1","a":["192.168.1.5","10.0.0.7"],"p":1716})"},
    });
    return *answers;
}

class FinderBench {
  public:
    FinderBench(bool withCentral = true) {
        NearbyFinder::Options options;
        if (withCentral) options.central = central;
        options.queue = queue;
        options.log = log;
        finder = std::make_unique<NearbyFinder>(kOwnId, options);
        finder->onNearby = [this](bool found) { events.push_back(found ? "nearby" : "gone"); };
        finder->onAnswer = [this](const Nearby::Answer& answer) {
            std::string line = "answer " + answer.deviceId + " " + std::to_string(answer.port);
            for (const auto& a : answer.addresses) line += " " + a;
            events.push_back(line);
        };
    }

    BleCentralDelegate& bluetooth() { return *central->delegate(); }
    void run() { queue->runPending(); }

    // Searches with the central powered on; the scan is under way.
    void searching(Nearby::Want want = Nearby::Want::connect) {
        finder->search(want);
        run();
        bluetooth().centralPowered(true);
        run();
        central->take();
    }
    // Searching, then `phone` found, connected and its GATT laid out, up to
    // the written request.
    void awaitingAnswer(const std::string& phone = "/phone",
                        Nearby::Want want = Nearby::Want::connect) {
        searching(want);
        bluetooth().discovered(phone);
        bluetooth().connected(phone);
        bluetooth().servicesFound(phone, {{"/phone/other", "0000180f-0000-1000-8000-00805f9b34fb"},
                                          {"/phone/service", kService}});
        bluetooth().characteristicsFound(phone, "/phone/service", {kAnswer, kRequest});
        run();
    }
    void answer(const std::vector<uint8_t>& value, const std::string& phone = "/phone") {
        bluetooth().valueChanged(phone, kAnswer, value);
        run();
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeBleCentral> central = std::make_shared<FakeBleCentral>();
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    std::unique_ptr<NearbyFinder> finder;
    std::vector<std::string> events;
};

const std::string kUnread = "Could not read the phone's Bluetooth answer";
const std::string kAnswered = "answer phone_1 1716 192.168.1.5 10.0.0.7";

TEST(NearbyFinderSearch, AFullSearchWritesTheRequestAndHandsOverTheOpenedAnswer) {
    ASSERT_TRUE(test::sealAnswers({{"x", "{}"}})) << "the sealing script failed";
    FinderBench f;
    f.finder->use(sealed().privateKeyPEM);
    f.finder->search(Nearby::Want::hotspot);
    f.run();
    // The central starts on the first search; its power report starts the scan.
    EXPECT_EQ(f.central->take(), Calls{"start"});
    f.bluetooth().centralPowered(true);
    f.run();
    EXPECT_EQ(f.central->take(), Calls{"scan " + kService});
    f.bluetooth().discovered("/phone");
    f.run();
    EXPECT_EQ(f.central->take(), (Calls{"stop", "connect /phone"}));
    EXPECT_EQ(f.events, Calls{"nearby"});
    f.bluetooth().connected("/phone");
    f.bluetooth().servicesFound("/phone", {{"/phone/other", "0000180f-0000-1000-8000-00805f9b34fb"},
                                           {"/phone/service", kService}});
    f.bluetooth().characteristicsFound("/phone", "/phone/service", {kAnswer, kRequest});
    f.run();
    EXPECT_EQ(f.central->take(), (Calls{"services /phone", "characteristics /phone /phone/service",
                                        "notify /phone " + kAnswer.id,
                                        "write /phone " + kRequest.id + R"( {"id":")" + kOwnId +
                                            R"(","want":"hotspot"})"}));
    f.answer(sealed().sealed.at("phone"));
    EXPECT_EQ(f.events, (Calls{"nearby", kAnswered}));
    // The search is over: the phone is let go and the time-out says nothing.
    EXPECT_EQ(f.central->take(), (Calls{"stop", "cancel /phone"}));
    f.queue->advance(30s);
    EXPECT_EQ(f.events, (Calls{"nearby", kAnswered}));
}

TEST(NearbyFinderSearch, TheFirstPhoneWinsAndASecondIsTakenOnlyAfterAFailedConnect) {
    FinderBench f;
    f.searching();
    f.bluetooth().discovered("/first");
    f.bluetooth().discovered("/second");
    f.run();
    EXPECT_EQ(f.central->take(), (Calls{"stop", "connect /first"}));
    EXPECT_EQ(f.events, Calls{"nearby"});
    // Reports for a phone not held change nothing.
    f.bluetooth().connectFailed("/second");
    f.bluetooth().connected("/second");
    f.run();
    EXPECT_TRUE(f.central->take().empty());
    f.bluetooth().connectFailed("/first");
    f.run();
    EXPECT_EQ(f.central->take(), Calls{"scan " + kService});
    f.bluetooth().discovered("/second");
    f.run();
    EXPECT_EQ(f.central->take(), (Calls{"stop", "connect /second"}));
    EXPECT_EQ(f.events, (Calls{"nearby", "nearby"}));
}

TEST(NearbyFinderSearch, WithoutBluetoothTheSearchGivesUpAtTwentySeconds) {
    struct Case {
        const char* name;
        bool central;
        bool powered;
    } cases[] = {{"switched off", true, false}, {"no central at all", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FinderBench f(c.central);
        f.finder->search(Nearby::Want::connect);
        f.run();
        if (c.central) f.bluetooth().centralPowered(c.powered);
        f.queue->advance(19999ms);
        EXPECT_TRUE(f.events.empty());
        f.queue->advance(1ms);
        EXPECT_EQ(f.events, Calls{"gone"});
        if (c.central) {
            EXPECT_EQ(f.central->take(), (Calls{"start", "stop"}));
        }
    }
}

TEST(NearbyFinderSearch, PowerComingOnMidSearchStartsTheScan) {
    FinderBench f;
    f.finder->search(Nearby::Want::connect);
    f.run();
    f.bluetooth().centralPowered(false);
    f.queue->advance(5s);
    f.bluetooth().centralPowered(true);
    f.run();
    EXPECT_EQ(f.central->take(), (Calls{"start", "scan " + kService}));
}

TEST(NearbyFinderSearch, AMissingServiceOrCharacteristicRunsIntoTheTimeOut) {
    struct Case {
        const char* name;
        std::vector<BleAttribute> services;
        std::vector<BleAttribute> characteristics;
    } cases[] = {
        {"no nearby service", {{"/phone/other", "0000180f-0000-1000-8000-00805f9b34fb"}}, {}},
        {"no answer characteristic", {{"/phone/service", kService}}, {kRequest}},
        {"no request characteristic", {{"/phone/service", kService}}, {kAnswer}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FinderBench f;
        f.searching();
        f.bluetooth().discovered("/phone");
        f.bluetooth().connected("/phone");
        f.bluetooth().servicesFound("/phone", c.services);
        f.run();
        if (!c.characteristics.empty()) {
            f.bluetooth().characteristicsFound("/phone", "/phone/service", c.characteristics);
            f.run();
        }
        for (const auto& call : f.central->take()) {
            EXPECT_FALSE(call.starts_with("write")) << call;
            EXPECT_FALSE(call.starts_with("notify")) << call;
        }
        f.queue->advance(20s);
        EXPECT_EQ(f.events, (Calls{"nearby", "gone"}));
        EXPECT_EQ(f.central->take(), (Calls{"stop", "cancel /phone"}));
    }
}

TEST(NearbyFinderAnswer, ValuesOfAtMostOneByteAreReadAgain) {
    FinderBench f;
    f.finder->use(sealed().privateKeyPEM);
    f.awaitingAnswer();
    f.central->take();
    f.answer({});
    f.answer({0x01});
    EXPECT_EQ(f.central->take(), (Calls{"read /phone " + kAnswer.id, "read /phone " + kAnswer.id}));
    // No value at all (a failed read) and other characteristics: nothing.
    f.bluetooth().valueChanged("/phone", kAnswer, std::nullopt);
    f.bluetooth().valueChanged("/phone", kRequest, std::vector<uint8_t>{1});
    f.run();
    EXPECT_TRUE(f.central->take().empty());
    f.answer(sealed().sealed.at("phone"));
    EXPECT_EQ(f.events, (Calls{"nearby", kAnswered}));
    EXPECT_TRUE(f.log->messages(LogLevel::info).empty());
}

TEST(NearbyFinderAnswer, AnUnopenableAnswerIsLoggedAndALaterOneStillCounts) {
    // Before the key came, and a forged box: one line each, the phone kept.
    FinderBench f;
    f.awaitingAnswer();
    f.central->take();
    auto good = sealed().sealed.at("phone");
    f.answer(good);
    f.finder->use(sealed().privateKeyPEM);
    auto forged = good;
    forged.back() ^= 0x01;
    f.answer(forged);
    f.answer({0x00, 0x05, 0x01});
    EXPECT_EQ(f.events, Calls{"nearby"});
    EXPECT_EQ(f.log->count(kUnread), 3u);
    EXPECT_EQ(f.log->lines().at(0).category, "nearby");
    EXPECT_TRUE(f.central->take().empty());
    f.answer(good);
    EXPECT_EQ(f.events, (Calls{"nearby", kAnswered}));
}

TEST(NearbyFinderAnswer, APhoneThatDisconnectsAfterTheRequestIsNotLookedForAgain) {
    FinderBench f;
    f.finder->use(sealed().privateKeyPEM);
    f.awaitingAnswer();
    f.central->take();
    f.bluetooth().disconnected("/phone");
    f.run();
    // Its late value is not taken, and no scan starts.
    f.answer(sealed().sealed.at("phone"));
    f.queue->advance(19s);
    EXPECT_TRUE(f.central->take().empty());
    EXPECT_EQ(f.events, Calls{"nearby"});
    f.queue->advance(1s);
    EXPECT_EQ(f.events, (Calls{"nearby", "gone"}));
    EXPECT_EQ(f.central->take(), Calls{"stop"});
}

TEST(NearbyFinderSessions, ASecondSearchChangesTheWantAndKeepsTheHeldPhone) {
    FinderBench f;
    f.searching(Nearby::Want::connect);
    f.bluetooth().discovered("/phone");
    f.run();
    f.central->take();
    f.queue->advance(5s);
    f.finder->search(Nearby::Want::hotspot);
    f.run();
    EXPECT_TRUE(f.central->take().empty()) << "nothing in progress restarts";
    f.bluetooth().connected("/phone");
    f.bluetooth().servicesFound("/phone", {{"/phone/service", kService}});
    f.bluetooth().characteristicsFound("/phone", "/phone/service", {kRequest, kAnswer});
    f.run();
    auto calls = f.central->take();
    ASSERT_FALSE(calls.empty());
    EXPECT_NE(calls.back().find(R"("want":"hotspot")"), std::string::npos) << calls.back();
    // Both searches are one session: the first time-out ends it.
    f.queue->advance(15s);
    EXPECT_EQ(f.events, (Calls{"nearby", "gone"}));
    f.queue->advance(10s);
    EXPECT_EQ(f.events, (Calls{"nearby", "gone"}));
}

TEST(NearbyFinderSessions, ATimeOutOfAFinishedSearchLeavesALaterSearchRunning) {
    // Answered at 5 s, searching again at 10 s: the first search's time-out
    // at 20 s belongs to a finished session; the new one ends at 30 s.
    FinderBench f;
    f.finder->use(sealed().privateKeyPEM);
    f.awaitingAnswer();
    f.queue->advance(5s);
    f.answer(sealed().sealed.at("phone"));
    f.queue->advance(5s);
    f.finder->search(Nearby::Want::hotspot);
    f.run();
    f.central->take();
    f.queue->advance(19s);
    EXPECT_EQ(f.events, (Calls{"nearby", kAnswered}));
    EXPECT_TRUE(f.central->take().empty()) << "the second search still scans";
    f.queue->advance(1s);
    EXPECT_EQ(f.events, (Calls{"nearby", kAnswered, "gone"}));
}

}  // namespace
}  // namespace nearby_finder_tests
}  // namespace pontil

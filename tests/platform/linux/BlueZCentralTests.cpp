// The nearby search over BlueZ: python3-dbusmock's bluez5 template, with a
// phone whose GATT service tests/scripts/nearby_phone.py lays out and whose
// answer tests/scripts/nearby_seal.py sealed.
#include <gtest/gtest.h>

#include "Pontil/platform/fake/CapturingLogSink.h"
#include "Pontil/platform/linux/BlueZCentral.h"
#include "Pontil/services/NearbyFinder.h"
#include "tests/platform/linux/SystemBusMock.h"
#include "tests/support/NearbySeal.h"
#include "tests/support/Needs.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;

const std::string kOwnId = "0123456789abcdef0123456789abcdef";
const QString kAdapterPath = "/org/bluez/hci0";
const QString kPhonePath = "/org/bluez/hci0/dev_A0_B1_C2_D3_E4_F5";

class NearbyBench {
  public:
    std::string start() {
        if (auto missing = mock.start("bluez5", "org.bluez"); !missing.empty()) return missing;
        mock.call("org.bluez", "/", "org.bluez.Mock", "AddAdapter", {"hci0", "Desk"});
        sealed = test::sealAnswers(
            {{"phone", R"({"i":"phone_1","a":["192.168.1.5","10.0.0.7"],"p":1716})"}});
        if (!sealed) return "the sealing script failed (python3-cryptography)";
        central = std::make_shared<BlueZCentral>(mock.connection(), log);
        NearbyFinder::Options options;
        options.central = central;
        options.queue = mock.queue;
        options.log = log;
        finder = std::make_unique<NearbyFinder>(kOwnId, options);
        finder->onNearby = [this](bool found) { events.push_back(found ? "nearby" : "gone"); };
        finder->onAnswer = [this](const Nearby::Answer& a) {
            std::string line = "answer " + a.deviceId + " " + std::to_string(a.port);
            for (const auto& address : a.addresses) line += " " + address;
            events.push_back(line);
        };
        finder->use(sealed->privateKeyPEM);
        return {};
    }

    // Searches and waits until BlueZ discovers.
    bool searching() {
        finder->search(Nearby::Want::connect);
        return mock.spinUntil(
            [&] { return mock.calls("org.bluez", kAdapterPath, "StartDiscovery") == 1; });
    }

    // The phone appears, advertising the service.
    bool phoneAppears(bool service) {
        std::string request = R"({"id":")" + kOwnId + R"(","want":"connect"})";
        std::string hex;
        static const char digits[] = "0123456789abcdef";
        for (uint8_t b : sealed->sealed.at("phone")) {
            hex += digits[b >> 4];
            hex += digits[b & 15];
        }
        JSONObject order{{"address", JSONValue("A0:B1:C2:D3:E4:F5")},
                         {"service", JSONValue(service)},
                         {"request", JSONValue(request)},
                         {"answer", JSONValue(hex)}};
        test::ChildProcess phone({"/usr/bin/python3",
                                  std::string(PONTIL_TEST_SCRIPTS) + "/nearby_phone.py",
                                  mock.address(), *JSONValue(std::move(order)).encoded()});
        auto status = phone.waitForExit();
        EXPECT_EQ(status, 0) << phone.transcript();
        return status == 0;
    }

    test::SystemBusMock mock;
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    std::optional<test::SealedAnswers> sealed;
    std::shared_ptr<BlueZCentral> central;
    std::unique_ptr<NearbyFinder> finder;
    std::vector<std::string> events;
};

TEST(BlueZCentralNearby, AFullSearchEndsWithTheSealedAddressesAndPort) {
    NearbyBench f;
    if (auto missing = f.start(); !missing.empty()) PONTIL_SKIP() << missing;
    ASSERT_TRUE(f.searching());
    ASSERT_TRUE(f.phoneAppears(true));
    // Discovered, connected, the request written, the one-byte value read
    // again and the whole answer opened.
    ASSERT_TRUE(f.mock.spinUntil([&] { return f.events.size() == 2; }))
        << testing::PrintToString(f.events);
    EXPECT_EQ(f.events,
              (std::vector<std::string>{"nearby", "answer phone_1 1716 192.168.1.5 10.0.0.7"}));
    EXPECT_EQ(f.mock.calls("org.bluez", kPhonePath + "/service0010/char0013", "StartNotify"), 1);
    EXPECT_EQ(f.mock.calls("org.bluez", kPhonePath + "/service0010/char0011", "WriteValue"), 1);
    EXPECT_GE(f.mock.calls("org.bluez", kPhonePath + "/service0010/char0013", "ReadValue"), 1);
    // The search is over: discovery stopped, the phone let go.
    EXPECT_TRUE(f.mock.spinUntil([&] {
        return f.mock.calls("org.bluez", kAdapterPath, "StopDiscovery") >= 1 &&
               f.mock.calls("org.bluez", kPhonePath, "Disconnect") == 1;
    }));
    EXPECT_TRUE(f.log->lines().empty());
}

TEST(BlueZCentralNearby, APhoneWithoutTheServiceRunsIntoTheTimeOut) {
    NearbyBench f;
    if (auto missing = f.start(); !missing.empty()) PONTIL_SKIP() << missing;
    ASSERT_TRUE(f.searching());
    ASSERT_TRUE(f.phoneAppears(false));
    ASSERT_TRUE(f.mock.spinUntil([&] {
        return f.mock.calls("org.bluez", kPhonePath, "Connect") == 1 && !f.events.empty();
    }));
    // Connected and resolved: its services are read, none is ours.
    f.mock.settle("org.bluez");
    f.mock.settle("org.bluez");
    EXPECT_EQ(f.events, std::vector<std::string>{"nearby"});
    f.mock.queue->advance(20s);
    EXPECT_EQ(f.events, (std::vector<std::string>{"nearby", "gone"}));
    EXPECT_TRUE(
        f.mock.spinUntil([&] { return f.mock.calls("org.bluez", kPhonePath, "Disconnect") == 1; }));
}

}  // namespace
}  // namespace pontil

// Joining the phone's hotspot through NetworkManager, played by
// python3-dbusmock's networkmanager template, with the model's hotspot
// texts as the panel shows them.
#include <gtest/gtest.h>

#include "Pontil/platform/linux/NetworkManagerWifi.h"
#include "PontilKit/link/DefaultsTrustStore.h"
#include "tests/core/AppTestSupport.h"
#include "tests/platform/linux/SystemBusMock.h"
#include "tests/support/Needs.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;
using Texts = std::vector<std::string>;

const QString kNetworkManager = "org.freedesktop.NetworkManager";
const QString kManagerPath = "/org/freedesktop/NetworkManager";
const QString kMock = "org.freedesktop.DBus.Mock";
const std::string kHotspotPhone = "11111111111111111111111111111111";
// DeviceState "disconnected".
constexpr uint kDisconnected = 30;

class HotspotBench {
  public:
    std::string start() { return mock.start("networkmanager", kNetworkManager); }

    QString addWifiDevice() {
        auto reply = mock.call(kNetworkManager, kManagerPath, kMock, "AddWiFiDevice",
                               {"wlan0dev", "wlan0", kDisconnected});
        return reply.arguments().value(0).toString();
    }
    void addAccessPoint(const QString& device) {
        mock.call(kNetworkManager, kManagerPath, kMock, "AddAccessPoint",
                  {device, "hotspot", "PhoneHotspot", "02:00:00:00:00:01", uint(2), uint(2437),
                   uint(54000), uchar(80), uint(0x100)});
    }
    int managerCalls(const QString& method) {
        return mock.calls(kNetworkManager, kManagerPath, method);
    }

    // The model over this Wi-Fi, one trusted phone whose hotspot is known;
    // its hotspot texts as they change.
    AppModel& model() {
        app.env.wifi = std::make_shared<NetworkManagerWifi>(mock.connection(), 10s);
        app.env.hotspotQueue = app.queue;
        DefaultsTrustStore(app.defaults).trust(kHotspotPhone, std::vector<uint8_t>{1});
        app.defaults->set("phoneHotspots", JSONObject{{kHotspotPhone, JSONValue("PhoneHotspot")}});
        auto& model = app.make();
        model.hotspotStatus.observe([this](const std::optional<std::string>& text) {
            if (text) texts.push_back(*text);
        });
        return model;
    }

    test::SystemBusMock mock;
    test::AppHarness app;
    Texts texts;
};

const std::string kTurningOn = "Turning on your phone's hotspot\u2026";
const std::string kWaiting = "Tap the notification on your phone to turn on PhoneHotspot.";

TEST(NetworkManagerWifiJoin, TheHotspotSeenAtTheThirdScanIsJoinedWithANewProfile) {
    HotspotBench f;
    if (auto missing = f.start(); !missing.empty()) PONTIL_SKIP() << missing;
    auto device = f.addWifiDevice();
    auto& model = f.model();
    model.joinPhoneHotspot();
    f.app.queue->runPending();
    f.app.queue->advance(3s);
    EXPECT_EQ(f.texts, (Texts{kTurningOn, kWaiting, kWaiting}));
    // The phone's hotspot comes up mid-search.
    f.addAccessPoint(device);
    f.app.queue->advance(3s);
    f.app.queue->runPending();
    EXPECT_EQ(f.texts, (Texts{kTurningOn, kWaiting, kWaiting, "Joining PhoneHotspot\u2026",
                              "Connecting\u2026"}));
    EXPECT_EQ(f.mock.calls(kNetworkManager, kManagerPath + "/Devices/wlan0dev", "RequestScan"), 3);
    // No saved profile: the SSID alone, NetworkManager fills in the rest.
    EXPECT_EQ(f.managerCalls("AddAndActivateConnection"), 1);
    EXPECT_EQ(f.managerCalls("ActivateConnection"), 0);
}

TEST(NetworkManagerWifiJoin, ASavedProfileWithoutItsSecretsAsksThePersonToPickItOnce) {
    HotspotBench f;
    if (auto missing = f.start(); !missing.empty()) PONTIL_SKIP() << missing;
    auto device = f.addWifiDevice();
    f.addAccessPoint(device);
    f.mock.call(kNetworkManager, kManagerPath, kMock, "AddWiFiConnection",
                {device, "phone", "PhoneHotspot", "wpa-psk"});
    f.mock.call(kNetworkManager, kManagerPath, kMock, "AddMethod",
                {kNetworkManager, "ActivateConnection", "ooo", "o",
                 "raise dbus.exceptions.DBusException('No agents were available for this "
                 "request.', name='org.freedesktop.NetworkManager.AgentManager.NoSecrets')"});
    auto& model = f.model();
    model.joinPhoneHotspot();
    f.app.queue->runPending();
    f.app.queue->runPending();
    EXPECT_EQ(f.texts, (Texts{kTurningOn, "Joining PhoneHotspot\u2026",
                              "Couldn't join PhoneHotspot. Pick it once in the Wi-Fi menu."}));
    EXPECT_EQ(f.managerCalls("ActivateConnection"), 1);
    EXPECT_EQ(f.managerCalls("AddAndActivateConnection"), 0);
    EXPECT_EQ(f.app.log->messages(LogLevel::error),
              Texts{"Couldn't join PhoneHotspot: No agents were available for this request."});
}

TEST(NetworkManagerWifiJoin, WithoutAWifiDeviceTheJoinFailsAtOnce) {
    HotspotBench f;
    if (auto missing = f.start(); !missing.empty()) PONTIL_SKIP() << missing;
    auto& model = f.model();
    model.joinPhoneHotspot();
    f.app.queue->runPending();
    f.app.queue->runPending();
    EXPECT_EQ(f.texts, (Texts{kTurningOn, "This computer doesn't have Wi-Fi"}));
}

}  // namespace
}  // namespace pontil

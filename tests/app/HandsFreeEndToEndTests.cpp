#include <gtest/gtest.h>

#include <thread>

#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PhoneBench.h"
#include "tests/support/PhonePeer.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/SeededTrust.h"
#include "tests/support/SessionBus.h"

namespace pontil {
namespace hands_free_end_to_end_tests {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::PhonePeer;
using test::PontilProcess;

constexpr char kPhoneId[] = "benchphone0000000000000000000047";
constexpr char kPhoneAddress[] = "A0:B1:C2:D3:E4:F5";

bool logged(const PontilProcess& program, const std::string& text) {
    const auto& lines = program.lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const auto& line) { return line.find(text) != std::string::npos; });
}

// gdbus against the bench's system bus; its exit code and output.
std::pair<int, std::string> onSystemBus(const std::string& address, std::vector<std::string> call) {
    std::vector<std::string> argv = {"env", "DBUS_SESSION_BUS_ADDRESS=" + address, "gdbus", "call",
                                     "--session"};
    argv.insert(argv.end(), call.begin(), call.end());
    ChildProcess child(argv);
    auto status = child.waitForExit();
    return {status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, child.transcript()};
}

// The program with a Bluetooth controller and oFono of its own (the mocks on
// a private bus that it takes for the system bus), and the bench phone,
// paired by seeded trust, reporting the messages feature.
class HandsFreeEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!namespaces.error().empty())
            PONTIL_SKIP() << "cannot create network namespaces (root and iproute2 needed): "
                          << namespaces.error();
        if (!fs::exists("/usr/bin/python3")) PONTIL_SKIP() << "no /usr/bin/python3";
        fs::create_directories(folder.path() / "system");
        fs::create_directories(folder.path() / "session");
        system = std::make_unique<test::SessionBus>(folder.path() / "system");
        session = std::make_unique<test::SessionBus>(folder.path() / "session");
        ASSERT_FALSE(system->address().empty()) << system->transcript();
        ASSERT_FALSE(session->address().empty()) << session->transcript();
        std::string bus = "DBUS_SYSTEM_BUS_ADDRESS=" + system->address();
        bluez = std::make_unique<ChildProcess>(
            std::vector<std::string>{"env", bus, "PYTHONUNBUFFERED=1", "/usr/bin/python3", "-m",
                                     "dbusmock", "-s", "--template", "bluez5"});
        ofono = std::make_unique<ChildProcess>(std::vector<std::string>{
            "env", bus, "PYTHONUNBUFFERED=1", "/usr/bin/python3", "-m", "dbusmock", "-s",
            "--template", std::string(PONTIL_TEST_SCRIPTS) + "/ofono_handsfree.py"});
        // The controller "Desk" and the phone, paired; the template names
        // its class only in a change signal, so it is set again here.
        ASSERT_TRUE(retry(
            {"-d", "org.bluez", "-o", "/", "-m", "org.bluez.Mock.AddAdapter", "hci0", "Desk"}));
        ASSERT_TRUE(mock({"-d", "org.bluez", "-o", "/", "-m", "org.bluez.Mock.AddDevice", "hci0",
                          kPhoneAddress, "Pixel"}));
        ASSERT_TRUE(mock({"-d", "org.bluez", "-o", "/", "-m", "org.bluez.Mock.PairDevice", "hci0",
                          kPhoneAddress, "5898764"}));
        ASSERT_TRUE(mock({"-d", "org.bluez", "-o", "/org/bluez/hci0/dev_A0_B1_C2_D3_E4_F5", "-m",
                          "org.freedesktop.DBus.Mock.UpdateProperties", "org.bluez.Device1",
                          "{'Class': <uint32 5898764>}"}));
        ASSERT_TRUE(retry({"-d", "org.ofono", "-o", "/", "-m", "org.ofono.Manager.GetModems"}));

        phoneOptions = test::benchPhone(namespaces.name(1), folder.path(), kPhoneId);
        phoneOptions.name = "Bench Phone";
        phoneOptions.features = std::vector<std::string>{"messages"};
        phoneOptions.incoming = {"kdeconnect.ping", "pontil.callaudio.request"};
        phoneOptions.outgoing = {"kdeconnect.ping", "pontil.heartbeat", "pontil.callaudio"};

        auto o = test::benchProgram(PONTIL_PROGRAM, namespaces.name(0), folder.path(),
                                    {session->setting(), bus});
        alpha = std::make_unique<PontilProcess>(o);
        ASSERT_NO_FATAL_FAILURE(test::seedTrust(*alpha, phoneOptions));
        phone = std::make_unique<PhonePeer>(phoneOptions, std::vector<PontilProcess*>{alpha.get()});
        ASSERT_NO_FATAL_FAILURE(test::startPaired(*alpha, *phone));
    }

    bool mock(const std::vector<std::string>& call) {
        auto [code, output] = onSystemBus(system->address(), call);
        if (code != 0) ADD_FAILURE() << output;
        return code == 0;
    }
    // The first calls wait for the mock to own its name.
    bool retry(const std::vector<std::string>& call) {
        for (int attempt = 0; attempt < 300; ++attempt) {
            if (onSystemBus(system->address(), call).first == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return mock(call);
    }
    std::string transcripts() const {
        return "alpha:\n" + alpha->transcript() + "phone:\n" + (phone ? phone->transcript() : "") +
               "bluez:\n" + bluez->transcript() + "ofono:\n" + ofono->transcript();
    }

    test::NetworkNamespaces namespaces;
    test::TempFolder folder;
    std::unique_ptr<test::SessionBus> system;
    std::unique_ptr<test::SessionBus> session;
    std::unique_ptr<ChildProcess> bluez;
    std::unique_ptr<ChildProcess> ofono;
    PhonePeer::Options phoneOptions;
    std::unique_ptr<PontilProcess> alpha;
    std::unique_ptr<PhonePeer> phone;
};

TEST_F(HandsFreeEndToEnd, TheStatusRequestCarriesTheAdapterAndTheAnswerBringsTheLinkUp) {
    auto request = phone->waitForPacket("pontil.callaudio.request");
    ASSERT_TRUE(request) << transcripts();
    auto body = PhonePeer::object(*request, "body");
    EXPECT_EQ(PhonePeer::text(body, "action"), "status");
    EXPECT_EQ(PhonePeer::text(body, "address"), "00:01:02:03:04:05");
    EXPECT_EQ(PhonePeer::text(body, "name"), "Desk");

    ASSERT_TRUE(phone->send(
        "pontil.callaudio",
        {{"bluetoothOn", true}, {"allowed", true}, {"paired", true}, {"name", "Pixel"}}));
    ASSERT_TRUE(phone->waitUntil([&] {
        return logged(*alpha, "pontil[call-audio] info: Connecting hands-free to Pixel");
    })) << transcripts();

    // oFono's modem for the phone comes up once the profile is connected.
    ASSERT_TRUE(mock({"-d", "org.ofono", "-o", "/", "-m", "org.freedesktop.DBus.Mock.AddHandsfree",
                      "hfp0", kPhoneAddress}));
    ASSERT_TRUE(mock({"-d", "org.ofono", "-o", "/hfp0", "-m", "org.ofono.Modem.SetProperty",
                      "Powered", "<true>"}));
    ASSERT_TRUE(mock({"-d", "org.ofono", "-o", "/hfp0", "-m", "org.ofono.Modem.SetProperty",
                      "Online", "<true>"}));
    ASSERT_TRUE(phone->waitUntil([&] {
        return logged(*alpha, "pontil[call-audio] info: Hands-free link is up");
    })) << transcripts();
}

}  // namespace
}  // namespace hands_free_end_to_end_tests
}  // namespace pontil

// A phone's texts and calls end to end: the bench phone, paired by seeded
// trust and reporting "messages", beside an offscreen pontil whose session
// bus carries a mocked notification server. The program asks for the
// phone's conversations and contacts on connecting; a missed call becomes
// one alert whose "Call back" dials on the phone.
#include <gtest/gtest.h>

#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PhoneBench.h"
#include "tests/support/PhonePeer.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/SessionBus.h"

namespace pontil {
namespace phone_traffic_end_to_end_tests {
namespace {

namespace fs = std::filesystem;
using test::PhonePeer;
using test::PontilProcess;

constexpr char kPhoneId[] = "benchphone0000000000000000000046";

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class PhoneTrafficEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!namespaces.error().empty())
            PONTIL_SKIP() << "cannot create network namespaces (root and iproute2 needed): "
                          << namespaces.error();
        if (!test::MockedNotificationServer::available())
            PONTIL_SKIP() << "python3-dbusmock is not installed";
        fs::create_directories(folder.path() / "bus");
        bus = std::make_unique<test::SessionBus>(folder.path() / "bus");
        ASSERT_FALSE(bus->address().empty()) << bus->transcript();
        server = std::make_unique<test::MockedNotificationServer>(*bus, "body actions");
        ASSERT_TRUE(server->answers()) << server->transcript();

        auto phoneOptions = test::benchPhone(namespaces.name(1), folder.path(), kPhoneId);
        phoneOptions.features = std::vector<std::string>{"messages"};
        phoneOptions.incoming = {"kdeconnect.sms.request_conversations",
                                 "kdeconnect.sms.request_conversation", "kdeconnect.sms.request",
                                 "pontil.contacts.request", "pontil.call.request"};
        phoneOptions.outgoing = {"kdeconnect.telephony", "kdeconnect.sms.messages",
                                 "pontil.contacts"};
        auto o =
            test::benchProgram(PONTIL_PROGRAM, namespaces.name(0), folder.path(), {bus->setting()});
        alpha = std::make_unique<PontilProcess>(o);
        ASSERT_NO_FATAL_FAILURE(test::seedTrust(*alpha, phoneOptions));
        phone = std::make_unique<PhonePeer>(phoneOptions, std::vector<PontilProcess*>{alpha.get()});
        ASSERT_NO_FATAL_FAILURE(test::startPaired(*alpha, *phone));
    }

    // The position among the phone's events of the first `type` packet.
    std::optional<size_t> packetAt(const std::string& type) {
        if (!phone->waitForPacket(type)) return std::nullopt;
        const auto& events = phone->events();
        for (size_t i = 0; i < events.size(); ++i)
            if (PhonePeer::text(events[i], "event") == "packet" &&
                PhonePeer::text(PhonePeer::object(events[i], "packet"), "type") == type)
                return i;
        return std::nullopt;
    }
    bool telephony(const std::string& event, const std::string& number,
                   const std::string& name = "") {
        JSONObject body{{"event", event}, {"phoneNumber", number}};
        if (!name.empty()) body["contactName"] = name;
        return phone->send("kdeconnect.telephony", std::move(body));
    }

    test::NetworkNamespaces namespaces;
    test::TempFolder folder;
    std::unique_ptr<test::SessionBus> bus;
    std::unique_ptr<test::MockedNotificationServer> server;
    std::unique_ptr<PontilProcess> alpha;
    std::unique_ptr<PhonePeer> phone;
};

TEST_F(PhoneTrafficEndToEnd, OnConnectingTheProgramAsksForConversationsThenContacts) {
    auto conversations = packetAt("kdeconnect.sms.request_conversations");
    auto contacts = packetAt("pontil.contacts.request");
    ASSERT_TRUE(conversations && contacts) << alpha->transcript() << phone->transcript();
    EXPECT_LT(*conversations, *contacts);
}

TEST_F(PhoneTrafficEndToEnd, AMissedCallIsOneAlertWhoseCallBackDialsOnThePhone) {
    const std::string annAlert = "\"Missed call\" \"Bench Phone\nAnn\"";
    ASSERT_TRUE(telephony("ringing", "+1 555 0100", "Ann"));
    ASSERT_TRUE(telephony("missedCall", "+1 555 0100", "Ann"));
    ASSERT_TRUE(server->logged(*phone, annAlert)) << server->transcript() << alpha->transcript();
    // The link keeps its order: once a later call's alert is there, a second
    // alert for Ann would have been too.
    ASSERT_TRUE(telephony("missedCall", "556"));
    ASSERT_TRUE(server->logged(*phone, "\"Missed call\" \"Bench Phone\n556\""))
        << server->transcript();
    EXPECT_EQ(occurrences(server->transcript(), annAlert), 1u) << server->transcript();

    // Clicked once both alerts could be read.
    ASSERT_TRUE(phone->waitUntil([&] {
        return occurrences(alpha->transcript(), "Answers count on ") == 2;
    })) << alpha->transcript();
    const size_t from = phone->events().size();
    auto [code, out] = server->emit("ActionInvoked", "us", "[<uint32 1>, <'callBack'>]");
    ASSERT_EQ(code, 0) << out;
    auto dial = phone->waitForPacket("pontil.call.request", from);
    ASSERT_TRUE(dial) << alpha->transcript() << phone->transcript();
    auto body = PhonePeer::object(*dial, "body");
    EXPECT_EQ(PhonePeer::text(body, "action"), "dial");
    EXPECT_EQ(PhonePeer::text(body, "number"), "+1 555 0100");
}

}  // namespace
}  // namespace phone_traffic_end_to_end_tests
}  // namespace pontil

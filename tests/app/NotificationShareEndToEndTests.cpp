// This computer's notifications on the bench phone: an offscreen pontil
// with sharing on, whose session bus carries a mocked notification server,
// and a phone paired by seeded trust that takes "kdeconnect.notification".
// notify-send posts from a process of its own; what the phone receives is
// checked against the fixture application's desktop entry and icon.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <fstream>

#include "PontilKit/base/Defaults.h"
#include "PontilKit/messages/PhoneNotification.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/NotificationServer.h"
#include "tests/support/PhoneBench.h"
#include "tests/support/PhonePeer.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/SeededTrust.h"
#include "tests/support/SessionBus.h"

namespace pontil {
namespace notification_share_end_to_end_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::PhonePeer;
using test::PontilProcess;

constexpr char kPhoneId[] = "benchphone0000000000000000000050";
constexpr char kFixtureId[] = "org.example.Fixture";

std::pair<int, std::string> execute(const std::vector<std::string>& argv) {
    ChildProcess child(argv);
    auto status = child.waitForExit();
    return {status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, child.transcript()};
}

std::string fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class NotificationShareEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!namespaces.error().empty())
            PONTIL_SKIP() << "cannot create network namespaces (root and iproute2 needed): "
                          << namespaces.error();
        if (std::system("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") != 0)
            PONTIL_SKIP() << "python3-dbusmock is not installed";
        if (std::system("command -v notify-send >/dev/null") != 0)
            PONTIL_SKIP() << "notify-send (libnotify-bin) is not installed";
        fs::create_directories(folder.path() / "bus");
        bus = std::make_unique<test::SessionBus>(folder.path() / "bus");
        ASSERT_FALSE(bus->address().empty()) << bus->transcript();
        server = std::make_unique<test::MockedNotificationServer>(*bus);
        ASSERT_TRUE(server->answers()) << server->transcript();

        auto phoneOptions = test::benchPhone(namespaces.name(1), folder.path(), kPhoneId);
        phoneOptions.incoming = {"kdeconnect.notification", "kdeconnect.notification.request",
                                 "kdeconnect.ping"};
        phoneOptions.outgoing = {"kdeconnect.notification", "kdeconnect.notification.request",
                                 "pontil.heartbeat"};
        auto o =
            test::benchProgram(PONTIL_PROGRAM, namespaces.name(0), folder.path(), {bus->setting()});
        alpha = std::make_unique<PontilProcess>(o);
        ASSERT_NO_FATAL_FAILURE(test::seedTrust(*alpha, phoneOptions));
        Defaults::atPath(alpha->settingsFile())->set("sharesNotifications", JSONValue(true));
        installFixtureApp();
        phone = std::make_unique<PhonePeer>(phoneOptions, std::vector<PontilProcess*>{alpha.get()});
        ASSERT_NO_FATAL_FAILURE(test::startPaired(*alpha, *phone));
    }

    // The desktop entry and its icon in the program's XDG data folder.
    void installFixtureApp() {
        auto data = alpha->dataFolder();
        fs::create_directories(data / "applications");
        std::ofstream(data / "applications" / (std::string(kFixtureId) + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=Fixture App\nIcon=fixture-app\n";
        fs::create_directories(data / "icons/hicolor/64x64/apps");
        QImage icon(64, 64, QImage::Format_RGBA8888);
        icon.fill(QColor(200, 100, 0));
        ASSERT_TRUE(icon.save(
            QString::fromStdString((data / "icons/hicolor/64x64/apps/fixture-app.png").string())));
    }
    std::pair<int, std::string> call(const std::string& method,
                                     const std::vector<std::string>& args) {
        return server->notifications(method, args);
    }
    // Posts from the fixture app (or notify-send's own name); the server's id.
    std::string notify(const std::string& title, const std::string& body, bool fixture = true) {
        std::vector<std::string> argv{"env", bus->setting(), "notify-send", "-p"};
        if (fixture)
            argv.insert(argv.end(), {"-h", std::string("string:desktop-entry:") + kFixtureId});
        argv.insert(argv.end(), {title, body});
        auto [code, out] = execute(argv);
        EXPECT_EQ(code, 0) << out;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
    // The next shared notification whose title is `title`, after event `from`.
    std::optional<JSONObject> shared(const std::string& title, size_t from,
                                     std::chrono::milliseconds deadline = 90s) {
        auto event = phone->waitFor(
            "packet",
            [&](const auto& e) {
                auto packet = PhonePeer::object(e, "packet");
                return PhonePeer::text(packet, "type") == "kdeconnect.notification" &&
                       PhonePeer::text(PhonePeer::object(packet, "body"), "title") == title;
            },
            from, deadline);
        if (!event) return std::nullopt;
        return PhonePeer::object(*event, "packet");
    }

    test::NetworkNamespaces namespaces;
    test::TempFolder folder;
    std::unique_ptr<test::SessionBus> bus;
    std::unique_ptr<test::MockedNotificationServer> server;
    std::unique_ptr<PontilProcess> alpha;
    std::unique_ptr<PhonePeer> phone;
};

TEST_F(NotificationShareEndToEnd, TheDesktopsNotificationsReachThePhone) {
    // The first poll that reads only sets the baseline: warm up until a
    // notification posted after it arrives.
    bool warm = false;
    for (int attempt = 0; attempt < 30 && !warm; ++attempt) {
        const std::string title = "warm-up " + std::to_string(attempt);
        size_t from = phone->events().size();
        notify(title, "", false);
        warm = shared(title, from, 7s).has_value();
    }
    ASSERT_TRUE(warm) << alpha->transcript() << server->transcript();

    size_t from = phone->events().size();
    const std::string serverId = notify("Build done", "<b>all</b> green");
    auto first = shared("Build done", from);
    ASSERT_TRUE(first) << alpha->transcript();
    auto body = PhonePeer::object(*first, "body");
    const std::string id = PhonePeer::text(body, "id");
    EXPECT_EQ(id.rfind("mac.", 0), 0u) << id;
    EXPECT_EQ(PhonePeer::text(body, "appName"), "Fixture App");
    EXPECT_EQ(PhonePeer::text(body, "text"), "all green");
    const std::string hash = PhonePeer::text(body, "payloadHash");
    EXPECT_EQ(hash.size(), 32u);
    auto payload = phone->waitFor("payload", nullptr, from);
    ASSERT_TRUE(payload) << phone->transcript();
    auto iconBytes = fileBytes(PhonePeer::text(*payload, "path"));
    EXPECT_EQ(PhoneNotification::iconHashOf(iconBytes), hash);
    QImage icon = QImage::fromData(reinterpret_cast<const uchar*>(iconBytes.data()),
                                   int(iconBytes.size()), "PNG");
    EXPECT_EQ(icon.size(), QSize(96, 96));

    // The same app again: the phone has its icon.
    from = phone->events().size();
    notify("Tests done", "also green");
    auto second = shared("Tests done", from);
    ASSERT_TRUE(second);
    EXPECT_EQ(PhonePeer::text(PhonePeer::object(*second, "body"), "payloadHash"), hash);
    EXPECT_FALSE(second->count("payloadSize"));

    // Dismissed on the desktop (a bubble that merely expires stays in the
    // desktop's list): withdrawn on the phone.
    from = phone->events().size();
    ASSERT_EQ(
        server->emit("NotificationClosed", "uu", "[<uint32 " + serverId + ">, <uint32 2>]").first,
        0);
    auto cancel = phone->waitFor(
        "packet",
        [&](const auto& e) {
            auto packet = PhonePeer::object(e, "packet");
            auto b = PhonePeer::object(packet, "body");
            return PhonePeer::text(packet, "type") == "kdeconnect.notification" &&
                   PhonePeer::text(b, "id") == id && b.count("isCancel");
        },
        from);
    ASSERT_TRUE(cancel) << alpha->transcript();

    // The phone's own notification, shown on the desktop, never comes back.
    from = phone->events().size();
    ASSERT_TRUE(phone->send(
        "kdeconnect.notification",
        {{"id", "p1"}, {"appName", "Chat"}, {"title", "From the phone"}, {"text", "hello"}}));
    ASSERT_TRUE(phone->waitUntil([&] {
        server->read();
        return server->transcript().find("From the phone") != std::string::npos;
    })) << server->transcript();
    // A later notification marks how far the share got: the poll that sends
    // it has read the phone's row too, which is older.
    notify("Marker", "after");
    ASSERT_TRUE(shared("Marker", from));
    for (size_t i = from; i < phone->events().size(); ++i) {
        // Packets the phone received, not its own sends.
        if (PhonePeer::text(phone->events()[i], "event") != "packet") continue;
        auto packet = PhonePeer::object(phone->events()[i], "packet");
        EXPECT_NE(PhonePeer::text(PhonePeer::object(packet, "body"), "title"), "From the phone");
    }
}

}  // namespace
}  // namespace notification_share_end_to_end_tests
}  // namespace pontil

// The desktop notification centre against python3-dbusmock's
// notification_daemon on a private session bus: what Notify carries, how
// the server's signals become responses, and the reply window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <thread>

#include "Pontil/platform/linux/DesktopNotifications.h"
#include "tests/kit/LinkTestSupport.h"
#include "tests/support/Environment.h"
#include "tests/support/Needs.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;

// One desktop: a private bus with the mocked notification server offering
// `capabilities`, and a centre over it.
class MockDesktop {
  public:
    explicit MockDesktop(const std::string& capabilities) {
        bus_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{
            "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
            "--address=unix:path=" + (folder_ / "bus").string()});
        auto address =
            bus_->waitForLine([](const std::string& line) { return line.rfind("unix:", 0) == 0; });
        if (!address) return;
        address_ = *address;
        server_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{
            "env", "DBUS_SESSION_BUS_ADDRESS=" + address_, "PYTHONUNBUFFERED=1", "/usr/bin/python3",
            "-m", "dbusmock", "-t", "notification_daemon", "-p",
            "{\"capabilities\": \"" + capabilities + "\"}"});
        name_ = QString::fromStdString("mock-" + std::to_string(++made_));
        // The mock owns its name once it logs nothing yet answers: wait
        // for the name on the bus.
        auto connection = QDBusConnection::connectToBus(QString::fromStdString(address_), name_);
        auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!connection.interface()->isServiceRegistered(
                   QStringLiteral("org.freedesktop.Notifications")) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        ready_ = connection.interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.Notifications"));
        center = std::make_unique<DesktopNotifications>(connection);
        center->setResponder([this](const NotificationResponse& r) {
            responses.push_back(r);
            return takes;
        });
    }
    ~MockDesktop() {
        center.reset();
        QDBusConnection::disconnectFromBus(name_);
    }

    bool ready() const { return ready_; }

    // Runs the event loop until the server logged `text`.
    bool logged(const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (server_->transcript().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents();
            server_->readLine(10ms);
        }
        return true;
    }
    // Runs the event loop until `n` responses arrived.
    bool responded(size_t n) {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (responses.size() < n) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            server_->readLine(5ms);
        }
        return true;
    }
    std::string transcript() const { return server_->transcript(); }

    // The server emits one of its signals.
    void sendSignal(const char* signal, const char* signature, const QVariantList& args) {
        auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                   QStringLiteral("/org/freedesktop/Notifications"),
                                                   QStringLiteral("org.freedesktop.DBus.Mock"),
                                                   QStringLiteral("EmitSignal"));
        call << QString() << QString::fromLatin1(signal) << QString::fromLatin1(signature)
             << QVariant::fromValue(args);
        QDBusConnection::connectToBus(QString::fromStdString(address_), name_).call(call);
    }

    std::unique_ptr<DesktopNotifications> center;
    std::vector<NotificationResponse> responses;
    // What the responder answers: whether it took the response.
    bool takes = true;

  private:
    test::TempFolder folder_;
    std::unique_ptr<test::ChildProcess> bus_, server_;
    std::string address_;
    QString name_;
    bool ready_ = false;
    static inline int made_ = 0;
};

class DesktopNotificationsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::access("/usr/bin/python3", X_OK) != 0 ||
            std::system("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") != 0)
            PONTIL_SKIP() << "python3-dbusmock is not installed";
        environment.set("QT_QPA_PLATFORM", "offscreen", true);
        app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app.reset(); }

    static NotificationCategory liked() {
        return {"phone.notification\x1fLike", {{"action.0", "Like"}}, true};
    }
    static NotificationCategory replying() {
        return {"phone.notification.reply",
                {{"reply", "Reply", NotificationButton::Kind::textInput, "Send", "Message"}},
                true};
    }
    static NotificationContent content(const std::string& category, const std::string& body) {
        NotificationContent c;
        c.title = "Anna";
        c.subtitle = "Chat \u00b7 Pixel";
        c.body = body;
        c.category = category;
        c.userInfo = {{"id", "7"}};
        return c;
    }

    int argc = 1;
    char name[16] = "notifications";
    char* argv[2] = {name, nullptr};
    test::EnvironmentChanges environment;
    std::unique_ptr<QApplication> app;
};

TEST_F(DesktopNotificationsTest, NotifyCarriesTheContentButtonsAndHints) {
    MockDesktop desk("body actions");
    ASSERT_TRUE(desk.ready()) << desk.transcript();
    desk.center->setCategories({liked()});
    auto shown = content(liked().id, "a <b> & c");
    shown.level = NotificationLevel::passive;
    shown.sound = false;
    shown.image = "/cache/0123.png";
    desk.center->add("p/7", shown);
    ASSERT_TRUE(
        desk.logged("Notify \"Pontil\" 0 \"\" \"Anna\" \"Chat \u00b7 Pixel\na <b> & c\" "
                    "[\"default\", \"\", \"action.0\", \"Like\"]"))
        << desk.transcript();
    for (const char* hint : {"\"desktop-entry\": \"com.varnholt.pontil\"", "\"urgency\": 0",
                             "\"suppress-sound\": True", "\"image-path\": \"/cache/0123.png\""})
        EXPECT_NE(desk.transcript().find(hint), std::string::npos) << hint;

    // A new version takes the shown one's place; a PontDrop ask is urgent.
    auto urgent = content("pontdrop.ask", "x");
    urgent.level = NotificationLevel::timeSensitive;
    desk.center->add("p/7", urgent);
    ASSERT_TRUE(desk.logged("Notify \"Pontil\" 1 ")) << desk.transcript();
    ASSERT_TRUE(desk.logged("\"urgency\": 2")) << desk.transcript();
    desk.center->remove("p/7");
    ASSERT_TRUE(desk.logged("CloseNotification 1")) << desk.transcript();
    // Its close (reason 1 here) is no dismissal.
    desk.center->add("p/8", content(liked().id, "marker"));
    ASSERT_TRUE(desk.logged("\nmarker\"")) << desk.transcript();
    EXPECT_TRUE(desk.responses.empty());
}

// The server reads markup only where it says so; there phone text is
// escaped, elsewhere it goes as it is.
TEST_F(DesktopNotificationsTest, EscapesTextOnlyForMarkupServers) {
    struct Case {
        const char* capabilities;
        const char* body;
    } cases[] = {
        {"body actions", "\"Chat \u00b7 Pixel\n<i>hi</i> & bye\""},
        {"body body-markup actions", "\"Chat \u00b7 Pixel\n&lt;i&gt;hi&lt;/i&gt; &amp; bye\""},
    };
    for (const auto& c : cases) {
        MockDesktop desk(c.capabilities);
        ASSERT_TRUE(desk.ready()) << desk.transcript();
        desk.center->add("p/1", content("phone.notification", "<i>hi</i> & bye"));
        EXPECT_TRUE(desk.logged(c.body)) << c.capabilities << "\n" << desk.transcript();
    }
}

// What the server reports becomes the responses: a click "default", a
// button its id, a close by the user the dismissal, unless an action of the
// same notification came first; any other close nothing.
TEST_F(DesktopNotificationsTest, SignalsBecomeResponses) {
    MockDesktop desk("body actions");
    ASSERT_TRUE(desk.ready()) << desk.transcript();
    desk.center->setCategories(
        {liked(), {"phone.file", {{"showInFinder", "Show in Files"}}, false}});
    for (const char* request : {"p/1", "p/2", "p/3", "p/4"})
        desk.center->add(request, content(liked().id, request));
    desk.center->add("file", content("phone.file", "f"));
    ASSERT_TRUE(desk.logged("\nf\"")) << desk.transcript();

    desk.sendSignal("ActionInvoked", "us", {uint(1), QStringLiteral("action.0")});
    desk.sendSignal("NotificationClosed", "uu", {uint(1), uint(2)});
    desk.sendSignal("NotificationClosed", "uu", {uint(2), uint(2)});
    desk.sendSignal("NotificationClosed", "uu", {uint(3), uint(1)});
    desk.sendSignal("ActionInvoked", "us", {uint(4), QStringLiteral("default")});
    // Closing a file alert is nothing its category reports.
    desk.sendSignal("NotificationClosed", "uu", {uint(5), uint(2)});
    // Forgotten with its close: this click finds nothing.
    desk.sendSignal("ActionInvoked", "us", {uint(5), QStringLiteral("showInFinder")});
    desk.sendSignal("ActionInvoked", "us", {uint(4), QStringLiteral("action.0")});
    ASSERT_TRUE(desk.responded(4));
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& r : desk.responses) got.emplace_back(r.request, r.action);
    EXPECT_EQ(
        got,
        (std::vector<std::pair<std::string, std::string>>{
            {"p/1", "action.0"}, {"p/2", "dismiss"}, {"p/4", "default"}, {"p/4", "action.0"}}));
    EXPECT_EQ(desk.responses[0].userInfo, (JSONObject{{"id", "7"}}));
}

// A reply: the server's own text field where it has one, else a button
// that opens our reply window, only for a press the responder takes; a
// send it does not take leaves the window open with the text.
TEST_F(DesktopNotificationsTest, RepliesInlineOrInTheReplyWindow) {
    {
        MockDesktop desk("body actions inline-reply");
        ASSERT_TRUE(desk.ready()) << desk.transcript();
        desk.center->setCategories({replying()});
        desk.center->add("p/1", content(replying().id, "?"));
        ASSERT_TRUE(desk.logged("[\"default\", \"\", \"inline-reply\", \"Reply\"]"))
            << desk.transcript();
        EXPECT_NE(desk.transcript().find("\"x-kde-reply-placeholder-text\": \"Message\""),
                  std::string::npos);
        desk.sendSignal("NotificationReplied", "us", {uint(1), QStringLiteral("On my way")});
        ASSERT_TRUE(desk.responded(1));
        EXPECT_EQ(desk.responses[0].action, "reply");
        EXPECT_EQ(desk.responses[0].text, "On my way");
        EXPECT_EQ(desk.center->replyWindow(), nullptr);
    }
    MockDesktop desk("body actions");
    ASSERT_TRUE(desk.ready()) << desk.transcript();
    desk.center->setCategories({replying()});
    desk.center->add("p/1", content(replying().id, "?"));
    ASSERT_TRUE(desk.logged("[\"default\", \"\", \"reply\", \"Reply\"]")) << desk.transcript();
    desk.takes = false;
    desk.sendSignal("ActionInvoked", "us", {uint(1), QStringLiteral("reply")});
    ASSERT_TRUE(desk.responded(1));
    EXPECT_EQ(desk.responses[0].action, "reply");
    EXPECT_FALSE(desk.responses[0].text);
    QCoreApplication::processEvents();
    EXPECT_EQ(desk.center->replyWindow(), nullptr) << "a press not taken opens nothing";
    desk.takes = true;
    desk.sendSignal("ActionInvoked", "us", {uint(1), QStringLiteral("reply")});
    desk.sendSignal("NotificationClosed", "uu", {uint(1), uint(2)});
    ASSERT_TRUE(desk.responded(2));
    desk.responses.clear();
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!desk.center->replyWindow() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    auto* window = desk.center->replyWindow();
    ASSERT_TRUE(window);
    auto* field = window->findChild<QLineEdit*>(QStringLiteral("message"));
    auto* send = window->findChild<QPushButton*>(QStringLiteral("send"));
    ASSERT_TRUE(field && send);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Message"));
    EXPECT_EQ(send->text(), QStringLiteral("Send"));
    EXPECT_FALSE(send->isEnabled()) << "nothing to send yet";
    field->setText(QStringLiteral("On my way"));
    ASSERT_TRUE(send->isEnabled());
    desk.takes = false;
    send->click();
    ASSERT_TRUE(desk.responded(1));
    EXPECT_EQ(desk.center->replyWindow(), window) << "a send not taken keeps the window";
    EXPECT_EQ(field->text(), QStringLiteral("On my way"));
    desk.responses.clear();
    desk.takes = true;
    send->click();
    ASSERT_TRUE(desk.responded(1));
    ASSERT_EQ(desk.responses.size(), 1u) << "the close after the click is no dismissal";
    EXPECT_EQ(desk.responses[0].request, "p/1");
    EXPECT_EQ(desk.responses[0].action, "reply");
    EXPECT_EQ(desk.responses[0].text, "On my way");
    EXPECT_EQ(desk.responses[0].userInfo, (JSONObject{{"id", "7"}}));
}

}  // namespace
}  // namespace pontil

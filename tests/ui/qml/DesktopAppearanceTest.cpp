#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUuid>
#include <cstdlib>
#include <cstring>

#include "Pontil/ui/qml/DesktopAppearance.h"
#include "Pontil/ui/qml/QuickTheme.h"
#include "tests/support/Environment.h"
#include "tests/support/Needs.h"
#include "tests/support/X11Session.h"

namespace pontil {
namespace {

const QString portal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settings = QStringLiteral("org.freedesktop.portal.Settings");
const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");

// A session bus of our own (dbus-daemon), with python3-dbusmock standing in
// for the desktop's settings portal when a test asks for one.
class SettingsPortal : public testing::Test {
  protected:
    void SetUp() override {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) PONTIL_SKIP() << "dbus-daemon is not installed";
        daemon_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon_.waitForStarted(5000));
        ASSERT_TRUE(daemon_.waitForReadyRead(10000)) << "dbus-daemon printed no address";
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        name_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
        bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, name_));
        ASSERT_TRUE(bus_->isConnected()) << bus_->lastError().message().toStdString();
    }

    void TearDown() override {
        for (QProcess* p : {&mock_, &daemon_}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(5000)) p->kill();
        }
        bus_.reset();
        if (!name_.isEmpty()) QDBusConnection::disconnectFromBus(name_);
    }

    // Starts the fake portal and gives it a Read method running `code`.
    void startPortal(const QString& readCode) {
        if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
                              {QStringLiteral("-c"), QStringLiteral("import dbusmock")}) != 0)
            PONTIL_SKIP() << "python3-dbusmock is not installed for /usr/bin/python3";
        QDBusServiceWatcher watcher(portal, *bus_, QDBusServiceWatcher::WatchForRegistration);
        QSignalSpy registered(&watcher, &QDBusServiceWatcher::serviceRegistered);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        mock_.setProcessEnvironment(env);
        mock_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mock_.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-m"), QStringLiteral("dbusmock"), portal, portalPath, settings});
        ASSERT_TRUE(mock_.waitForStarted(5000));
        if (!bus_->interface()->isServiceRegistered(portal)) {
            ASSERT_TRUE(registered.wait(20000)) << "the fake portal did not come up";
        }
        callMock(QStringLiteral("AddMethod"),
                 {settings, QStringLiteral("Read"), QStringLiteral("ss"), QStringLiteral("v"),
                  readCode});
    }

    // Makes the fake portal announce a changed setting.
    void emitSettingChanged(const QString& group, const QString& key, const QVariant& value) {
        callMock(QStringLiteral("EmitSignal"),
                 {settings, QStringLiteral("SettingChanged"), QStringLiteral("ssv"),
                  QVariant::fromValue(QVariantList{group, key, value})});
    }

    void callMock(const QString& method, const QVariantList& args) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(portal, portalPath, mockInterface, method);
        call.setArguments(args);
        const QDBusMessage reply = bus_->call(call, QDBus::Block, 10000);
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    // Starts watching and waits for the first answer.
    Theme::Appearance firstAnswer(DesktopAppearance& desktop) {
        QSignalSpy spy(&desktop, &DesktopAppearance::changed);
        desktop.start();
        EXPECT_TRUE(spy.wait(10000)) << "no answer from the portal";
        return desktop.appearance();
    }

    QProcess daemon_;
    QProcess mock_;
    QString address_;
    QString name_;
    std::unique_ptr<QDBusConnection> bus_;
};

TEST_F(SettingsPortal, DarkPreferenceGivesDark) {
    // The portal's Read wraps the value in a second variant.
    startPortal(QStringLiteral("ret = dbus.UInt32(1, variant_level=2)"));
    DesktopAppearance desktop(*bus_);
    EXPECT_EQ(firstAnswer(desktop), Theme::Appearance::dark);
}

TEST_F(SettingsPortal, SinglyWrappedValueIsReadToo) {
    startPortal(QStringLiteral("ret = dbus.UInt32(1, variant_level=1)"));
    DesktopAppearance desktop(*bus_);
    EXPECT_EQ(firstAnswer(desktop), Theme::Appearance::dark);
}

TEST_F(SettingsPortal, NoPreferenceLightOrOddValuesGiveLight) {
    for (const char* code :
         {"ret = dbus.UInt32(0, variant_level=2)", "ret = dbus.UInt32(2, variant_level=2)",
          "ret = dbus.String('dark', variant_level=2)"}) {
        SCOPED_TRACE(code);
        startPortal(QString::fromLatin1(code));
        DesktopAppearance desktop(*bus_);
        EXPECT_EQ(firstAnswer(desktop), Theme::Appearance::light);
        mock_.terminate();
        mock_.waitForFinished(5000);
    }
}

TEST_F(SettingsPortal, MissingSettingGivesLight) {
    startPortal(
        QStringLiteral("raise dbus.exceptions.DBusException('Requested setting not found', "
                       "name='org.freedesktop.portal.Error.NotFound')"));
    DesktopAppearance desktop(*bus_);
    EXPECT_EQ(firstAnswer(desktop), Theme::Appearance::light);
}

TEST_F(SettingsPortal, NoPortalGivesLight) {
    DesktopAppearance desktop(*bus_);
    EXPECT_EQ(firstAnswer(desktop), Theme::Appearance::light);
}

TEST_F(SettingsPortal, ThemeFollowsChangesOfTheColourScheme) {
    startPortal(QStringLiteral("ret = dbus.UInt32(2, variant_level=2)"));
    QuickTheme* theme = QuickTheme::instance();
    theme->setAppearance(QuickTheme::Dark);
    QObject owner;
    DesktopAppearance* desktop = DesktopAppearance::followInTheme(&owner, *bus_);
    QSignalSpy spy(desktop, &DesktopAppearance::changed);
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(theme->appearance(), QuickTheme::Light);

    emitSettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                       QVariant::fromValue(uint(1)));
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(theme->appearance(), QuickTheme::Dark);

    // Other settings are not ours; the next change of ours still arrives.
    emitSettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"),
                       QVariant::fromValue(uint(0)));
    emitSettingChanged(QStringLiteral("org.gnome.desktop.interface"),
                       QStringLiteral("color-scheme"), QVariant::fromValue(uint(0)));
    emitSettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                       QVariant::fromValue(uint(0)));
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(theme->appearance(), QuickTheme::Light);
    theme->setAppearance(QuickTheme::Light);
}

// An XSETTINGS manager on an X server of the test's own, as xfsettingsd is
// on an Xfce desktop: it owns the screen's settings selection and keeps the
// settings in a property of its window.
class XSettingsManager {
  public:
    XSettingsManager() {
        if (!test::installed("Xvfb")) return;
        server_ = std::make_unique<test::XvfbDisplay>("320x240x24");
        if (!server_->started()) return;
        display_ = server_->name();
        x_ = xcb_connect(display_.c_str(), nullptr);
        if (xcb_connection_has_error(x_)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x_)).data;
        window_ = xcb_generate_id(x_);
        xcb_create_window(x_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        selection_ = atom("_XSETTINGS_S0");
        property_ = atom("_XSETTINGS_SETTINGS");
        xcb_set_selection_owner(x_, window_, selection_, XCB_CURRENT_TIME);
        xcb_flush(x_);
    }
    ~XSettingsManager() {
        if (x_) xcb_disconnect(x_);
    }
    bool ready() const { return x_ && !xcb_connection_has_error(x_) && window_; }
    const std::string& display() const { return display_; }

    // Publishes one setting, the theme's name, as the manager would.
    void setThemeName(const std::string& name) {
        std::vector<uint8_t> blob = {0, 0, 0, 0};
        auto number = [&](uint32_t value, int width) {
            for (int i = 0; i < width; ++i) blob.push_back(uint8_t(value >> (8 * i)));
        };
        auto padded = [&](const std::string& text) {
            blob.insert(blob.end(), text.begin(), text.end());
            while (blob.size() % 4) blob.push_back(0);
        };
        number(++serial_, 4);
        number(1, 4);
        blob.push_back(1);  // a string
        blob.push_back(0);
        const std::string key = "Net/ThemeName";
        number(uint32_t(key.size()), 2);
        padded(key);
        number(serial_, 4);
        number(uint32_t(name.size()), 4);
        padded(name);
        xcb_change_property(x_, XCB_PROP_MODE_REPLACE, window_, property_, property_, 8,
                            uint32_t(blob.size()), blob.data());
        xcb_flush(x_);
    }

  private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            x_, xcb_intern_atom(x_, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : 0;
        std::free(reply);
        return found;
    }

    std::unique_ptr<test::XvfbDisplay> server_;
    std::string display_;
    xcb_connection_t* x_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t selection_ = 0;
    xcb_atom_t property_ = 0;
    uint32_t serial_ = 0;
};

// Xfce's Appearance dialog sets no portal preference: the theme the
// settings manager publishes decides, and a change of it is followed; a
// portal's own preference still comes first.
TEST_F(SettingsPortal, WithoutAPreferenceTheDesktopsThemeDecides) {
    XSettingsManager manager;
    if (!manager.ready()) PONTIL_SKIP() << "Xvfb is not installed or did not start";
    manager.setThemeName("Adwaita-dark");
    test::EnvironmentChanges environment;
    environment.set("DISPLAY", manager.display());
    {
        DesktopAppearance desktop(*bus_);  // no portal on this bus
        EXPECT_EQ(firstAnswer(desktop), Theme::Appearance::dark);
        QSignalSpy spy(&desktop, &DesktopAppearance::changed);
        manager.setThemeName("Adwaita");
        ASSERT_TRUE(spy.wait(10000)) << "the theme's change did not arrive";
        EXPECT_EQ(desktop.appearance(), Theme::Appearance::light);
        manager.setThemeName("Greybird-dark");
        ASSERT_TRUE(spy.wait(10000)) << "the theme's change did not arrive";
        EXPECT_EQ(desktop.appearance(), Theme::Appearance::dark);
    }
    startPortal(QStringLiteral("ret = dbus.UInt32(2, variant_level=2)"));
    DesktopAppearance preferLight(*bus_);
    EXPECT_EQ(firstAnswer(preferLight), Theme::Appearance::light);
}

TEST(DesktopAppearanceValue, UnwrapsNestedVariantsAndRejectsNonNumbers) {
    const QVariant twice =
        QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(uint(1)))));
    EXPECT_EQ(DesktopAppearance::colorScheme(twice), 1u);
    EXPECT_EQ(DesktopAppearance::colorScheme(QVariant::fromValue(uint(2))), 2u);
    EXPECT_EQ(DesktopAppearance::colorScheme(QVariant(QStringLiteral("1"))), std::nullopt);
    EXPECT_EQ(DesktopAppearance::colorScheme(QVariant(-1)), std::nullopt);
    EXPECT_EQ(DesktopAppearance::colorScheme(QVariant()), std::nullopt);
}

}  // namespace
}  // namespace pontil

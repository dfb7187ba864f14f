#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUuid>

#include "Pontil/ui/qml/DesktopAppearance.h"
#include "Pontil/ui/qml/QuickTheme.h"
#include "tests/support/Needs.h"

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

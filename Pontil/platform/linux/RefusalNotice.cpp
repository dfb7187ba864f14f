#include "Pontil/platform/linux/RefusalNotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "Pontil/platform/linux/DesktopNotifications.h"

namespace pontil {

void showRefusalNotice(const QString& summary, const std::string& why) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    const QString service = "org.freedesktop.Notifications";
    const QString path = "/org/freedesktop/Notifications";
    auto ask = QDBusMessage::createMethodCall(service, path, service, "GetCapabilities");
    const auto capabilities = bus.call(ask, QDBus::Block, 5000).arguments().value(0).toStringList();
    QString body = QString::fromStdString(why);
    if (capabilities.contains("body-markup")) body = body.toHtmlEscaped();
    auto call = QDBusMessage::createMethodCall(service, path, service, "Notify");
    call << QStringLiteral("Pontil") << uint(0) << QString(DesktopNotifications::kDesktopEntry)
         << summary << body << QStringList()
         << QVariantMap{{"desktop-entry", QString(DesktopNotifications::kDesktopEntry)}} << int(-1);
    bus.call(call, QDBus::Block, 5000);
}

}  // namespace pontil

#include "Pontil/ui/qml/DesktopAppearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "Pontil/ui/qml/QuickTheme.h"

namespace pontil {

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
}  // namespace

DesktopAppearance::DesktopAppearance(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

void DesktopAppearance::start() {
    if (started_ || !bus_.isConnected()) return;
    started_ = true;
    // The bus matches the slot's parameters by type name, which needs
    // QDBusVariant known by name first.
    qRegisterMetaType<QDBusVariant>();
    bus_.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                 this, SLOT(onSettingChanged(QString, QString, QDBusVariant)));

    // Read is the call every portal version has (ReadOne came later).
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    call << appearanceGroup << colorSchemeKey;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (heardChange_) return;
        const QDBusMessage reply = w->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            apply(std::nullopt);  // no portal, or it lacks the key: light
            return;
        }
        apply(colorScheme(reply.arguments().constFirst()));
    });
}

void DesktopAppearance::onSettingChanged(const QString& group, const QString& key,
                                         const QDBusVariant& value) {
    if (group != appearanceGroup || key != colorSchemeKey) return;
    heardChange_ = true;
    apply(colorScheme(QVariant::fromValue(value)));
}

std::optional<uint32_t> DesktopAppearance::colorScheme(const QVariant& value) {
    QVariant v = value;
    for (int depth = 0; depth < 8 && v.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        v = v.value<QDBusVariant>().variant();
    switch (v.metaType().id()) {
        case QMetaType::UInt:
        case QMetaType::Int:
        case QMetaType::UShort:
        case QMetaType::Short:
        case QMetaType::UChar:
        case QMetaType::ULongLong:
        case QMetaType::LongLong: {
            bool ok = false;
            const qlonglong n = v.toLongLong(&ok);
            if (!ok || n < 0 || n > 0xFFFFFFFFLL) return std::nullopt;
            return static_cast<uint32_t>(n);
        }
        default:
            return std::nullopt;
    }
}

void DesktopAppearance::apply(std::optional<uint32_t> scheme) {
    const Theme::Appearance next = Theme::appearanceForColorScheme(scheme);
    appearance_ = next;
    emit changed(next);
}

DesktopAppearance* DesktopAppearance::followInTheme(QObject* parent, QDBusConnection bus) {
    auto* desktop = new DesktopAppearance(std::move(bus), parent);
    connect(desktop, &DesktopAppearance::changed, QuickTheme::instance(),
            [](Theme::Appearance a) { QuickTheme::instance()->setAppearance(a); });
    desktop->start();
    return desktop;
}

}  // namespace pontil

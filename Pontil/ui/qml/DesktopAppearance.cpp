#include "Pontil/ui/qml/DesktopAppearance.h"

#include <xcb/xcb.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <cstdlib>
#include <filesystem>

#include "Pontil/ui/DesktopTheme.h"
#include "Pontil/ui/qml/QuickTheme.h"
#include "PontilKit/base/BoundedFile.h"

namespace pontil {

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

xcb_atom_t internAtom(xcb_connection_t* x, const std::string& name) {
    auto cookie = xcb_intern_atom(x, 0, uint16_t(name.size()), name.c_str());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(x, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// GTK's own settings file, where a desktop without an XSETTINGS manager keeps
// the user's choice: the user's own file only.
std::optional<bool> gtkSettingsDark() {
    const std::filesystem::path folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
    auto text = BoundedFile::readText(folder / "gtk-3.0/settings.ini", 64 * 1024,
                                      BoundedFile::Links::follow, BoundedFile::Owner::user);
    if (!text) return std::nullopt;
    return DesktopTheme::gtkSettingsPreferDark(*text);
}

}  // namespace

DesktopAppearance::DesktopAppearance(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

DesktopAppearance::~DesktopAppearance() {
    delete xEvents_;
    if (x_) xcb_disconnect(x_);
}

void DesktopAppearance::start() {
    if (started_) return;
    started_ = true;
    gtkPrefersDark_ = gtkSettingsDark();
    watchXSettings();
    if (!bus_.isConnected()) {
        update();
        return;
    }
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
    colorScheme_ = scheme;
    update();
}

bool DesktopAppearance::desktopIsDark() const {
    // A running XSETTINGS manager speaks for the desktop; GTK's file only
    // where none runs.
    if (xOwner_) return xsettingsDark_.value_or(false);
    return gtkPrefersDark_.value_or(false);
}

void DesktopAppearance::update() {
    const Theme::Appearance next = Theme::appearanceForColorScheme(colorScheme_, desktopIsDark());
    appearance_ = next;
    emit changed(next);
}

void DesktopAppearance::watchXSettings() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return;
    int screen = 0;
    x_ = xcb_connect(display, &screen);
    if (xcb_connection_has_error(x_)) {
        xcb_disconnect(x_);
        x_ = nullptr;
        return;
    }
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(x_));
    for (int i = 0; i < screen && roots.rem; ++i) xcb_screen_next(&roots);
    if (!roots.rem) return;
    xRoot_ = roots.data->root;
    xSelection_ = internAtom(x_, "_XSETTINGS_S" + std::to_string(screen));
    xProperty_ = internAtom(x_, "_XSETTINGS_SETTINGS");
    xManager_ = internAtom(x_, "MANAGER");
    // A manager that starts later announces itself to the root window.
    const uint32_t rootEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(x_, xRoot_, XCB_CW_EVENT_MASK, &rootEvents);
    findXSettingsOwner();
    xEvents_ = new QSocketNotifier(xcb_get_file_descriptor(x_), QSocketNotifier::Read);
    connect(xEvents_, &QSocketNotifier::activated, this, [this] { drainXEvents(); });
}

void DesktopAppearance::findXSettingsOwner() {
    auto cookie = xcb_get_selection_owner(x_, xSelection_);
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(x_, cookie, nullptr);
    xOwner_ = reply ? reply->owner : 0;
    std::free(reply);
    xsettingsDark_.reset();
    if (!xOwner_) return;
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(x_, xOwner_, XCB_CW_EVENT_MASK, &events);
    readXSettings();
}

void DesktopAppearance::readXSettings() {
    // Settings blobs are small; 256 KiB is far beyond any real one.
    auto cookie = xcb_get_property(x_, 0, xOwner_, xProperty_, xProperty_, 0, 64 * 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(x_, cookie, nullptr);
    if (reply && reply->format == 8) {
        const auto* bytes = static_cast<const uint8_t*>(xcb_get_property_value(reply));
        const auto name = DesktopTheme::xsettingsString(
            {bytes, size_t(xcb_get_property_value_length(reply))}, "Net/ThemeName");
        xsettingsDark_ =
            name ? std::optional<bool>(DesktopTheme::isDarkThemeName(*name)) : std::nullopt;
    }
    std::free(reply);
}

void DesktopAppearance::drainXEvents() {
    bool changedSettings = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(x_)) {
        switch (event->response_type & 0x7f) {
            case XCB_PROPERTY_NOTIFY: {
                auto* notice = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (notice->window == xOwner_ && notice->atom == xProperty_) {
                    readXSettings();
                    changedSettings = true;
                }
                break;
            }
            case XCB_CLIENT_MESSAGE: {
                auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == xManager_ && message->data.data32[1] == xSelection_) {
                    findXSettingsOwner();
                    changedSettings = true;
                }
                break;
            }
            case XCB_DESTROY_NOTIFY:
                if (reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == xOwner_) {
                    findXSettingsOwner();
                    changedSettings = true;
                }
                break;
            default:
                break;
        }
        std::free(event);
    }
    if (xcb_connection_has_error(x_)) {
        // The display went away: keep what was last known.
        xEvents_->setEnabled(false);
        return;
    }
    if (changedSettings) update();
}

DesktopAppearance* DesktopAppearance::followInTheme(QObject* parent, QDBusConnection bus) {
    auto* desktop = new DesktopAppearance(std::move(bus), parent);
    connect(desktop, &DesktopAppearance::changed, QuickTheme::instance(),
            [](Theme::Appearance a) { QuickTheme::instance()->setAppearance(a); });
    desktop->start();
    return desktop;
}

}  // namespace pontil

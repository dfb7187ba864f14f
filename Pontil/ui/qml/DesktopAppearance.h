#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <optional>

#include "Pontil/ui/Theme.h"

class QSocketNotifier;
struct xcb_connection_t;

namespace pontil {

// The desktop's light or dark preference, read from the XDG settings portal
// (org.freedesktop.appearance color-scheme) and followed as it changes.
// Where the portal gives no preference (none runs, or it says "none", as
// under Xfce), the desktop's own theme decides: the theme name its XSETTINGS
// manager publishes, followed as it changes over a connection of our own to
// the display, else GTK's settings file, read once. Main thread only.
class DesktopAppearance : public QObject {
    Q_OBJECT

  public:
    explicit DesktopAppearance(QDBusConnection bus = QDBusConnection::sessionBus(),
                               QObject* parent = nullptr);
    ~DesktopAppearance() override;

    // Subscribes to changes and asks for the current value; the answer comes
    // back later through changed(), so the caller never waits on the bus.
    void start();

    Theme::Appearance appearance() const { return appearance_; }

    // Keeps the app's QuickTheme on the desktop's appearance for as long as
    // the returned object (owned by `parent`) lives.
    static DesktopAppearance* followInTheme(QObject* parent,
                                            QDBusConnection bus = QDBusConnection::sessionBus());

    // The colour-scheme number inside a portal value, which arrives wrapped in
    // one or more D-Bus variants; none when it holds no number.
    static std::optional<uint32_t> colorScheme(const QVariant& value);

  signals:
    void changed(pontil::Theme::Appearance appearance);

  private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

  private:
    void apply(std::optional<uint32_t> colorScheme);
    void update();
    // XSETTINGS: the manager's window, watched; its theme name when it has one.
    void watchXSettings();
    void findXSettingsOwner();
    void readXSettings();
    void drainXEvents();
    bool desktopIsDark() const;

    QDBusConnection bus_;
    std::optional<uint32_t> colorScheme_;
    std::optional<bool> gtkPrefersDark_;
    std::optional<bool> xsettingsDark_;
    xcb_connection_t* x_ = nullptr;
    QSocketNotifier* xEvents_ = nullptr;
    uint32_t xRoot_ = 0;
    uint32_t xOwner_ = 0;
    uint32_t xSelection_ = 0;
    uint32_t xProperty_ = 0;
    uint32_t xManager_ = 0;
    Theme::Appearance appearance_ = Theme::Appearance::light;
    bool started_ = false;
    bool heardChange_ = false;  // a change signal beats a slower first answer
};

}  // namespace pontil

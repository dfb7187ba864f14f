#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <optional>

#include "Pontil/ui/Theme.h"

namespace pontil {

// The desktop's light or dark preference, read from the XDG settings portal
// (org.freedesktop.appearance color-scheme) and followed as it changes.
// Without a portal, or before it answers, the appearance is light.
class DesktopAppearance : public QObject {
    Q_OBJECT

  public:
    explicit DesktopAppearance(QDBusConnection bus = QDBusConnection::sessionBus(),
                               QObject* parent = nullptr);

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

    QDBusConnection bus_;
    Theme::Appearance appearance_ = Theme::Appearance::light;
    bool started_ = false;
    bool heardChange_ = false;  // a change signal beats a slower first answer
};

}  // namespace pontil

#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "Pontil/platform/LocalMedia.h"

namespace pontil {

// This computer's players: the MPRIS players on the session bus, named by
// their Identity, in bus-name order (of two with one name the first is
// kept). Browsers are left out, their tabs come through the browser
// companion, and a stopped player is not listed.
//
// Make it on the main thread, whose event loop delivers the bus's change
// signals (PropertiesChanged, Seeked, NameOwnerChanged) to `changed`.
// `players` and `perform` make blocking bus calls from any one thread at a
// time; a lock keeps them from interleaving. A player answers a play or
// pause before it shows the change, so `perform` waits (at most a second)
// until it does: a state read right after the command is the new one.
class MprisLocalMedia final : public QObject, public LocalMedia {
    Q_OBJECT
  public:
    explicit MprisLocalMedia(QDBusConnection bus = QDBusConnection::sessionBus());

    void start(std::function<void()> changed) override;
    std::vector<MediaPlayer> players() override;
    void perform(const MediaRequest& request) override;

    // What one MPRIS answer reads as; exposed for its table of cases.
    // Volume 0...1 becomes 0...100, truncated; lengths in µs become ms; a
    // value that is not finite reads as 0.
    static int64_t volumePercent(double volume);
    static int64_t millisFromMicros(double micros);
    // A seek position from a phone in milliseconds, as MPRIS microseconds:
    // below 0 is 0, and past what microseconds can hold is the most they can.
    static int64_t microsFromMillis(int64_t millis);

  private Q_SLOTS:
    void heard(const QDBusMessage& message);

  private:
    struct Found {
        QString service;
        QString identity;
        MediaPlayer player;
        QString status;
        QString trackId;
    };
    // Every player on the bus that is no browser, stopped ones too.
    std::vector<Found> all();
    std::optional<Found> read(const QString& service);
    QDBusMessage call(const QString& service, const QString& interface, const QString& method,
                      const QList<QVariant>& arguments = {});
    QString playbackStatus(const QString& service);
    // Waits, a bounded time, until the player reports `status`.
    void awaitStatus(const QString& service, const QString& status);

    QDBusConnection bus_;
    std::mutex calls_;
    std::mutex lock_;
    std::function<void()> changed_;
};

}  // namespace pontil

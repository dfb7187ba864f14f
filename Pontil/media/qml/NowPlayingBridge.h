#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <memory>

#include "PontilKit/base/MainQueue.h"

namespace pontil {

class AppModel;

// The now-playing card's view of the application: each device's player as
// NowPlayingCardLook shows it, its commands through AppModel::media and
// AppModel::seek, and the card's timeline, which ticks once a second on
// the main queue while a card says it is shown and reads the model's clock.
// Main thread only; it holds the model weakly (the remote window that
// shows the card belongs to the model) and observes its devices.
class NowPlayingBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made over the application model")

    Q_PROPERTY(int revision READ revision NOTIFY changed)
    // Set by the card while it is shown: the timeline runs only then.
    Q_PROPERTY(bool ticking READ ticking WRITE setTicking NOTIFY tickingChanged)

  public:
    NowPlayingBridge(std::shared_ptr<AppModel> model, QObject* parent = nullptr);
    ~NowPlayingBridge() override;

    int revision() const { return revision_; }
    bool ticking() const { return ticking_; }
    void setTicking(bool on);

    // {present, title, subtitle, artwork (a file URL or ""), buttons
    // [{icon, size, enabled}], showsTrack, fraction, canSeek} of the
    // device's player; present false when the device shows none.
    Q_INVOKABLE QVariantMap card(const QString& deviceId) const;
    // The button at `index` (previous, play or pause, next).
    Q_INVOKABLE void press(const QString& deviceId, int index);
    Q_INVOKABLE void seek(const QString& deviceId, double fraction);

  Q_SIGNALS:
    void changed();
    void tickingChanged();

  private:
    void tick();
    void bump();

    std::weak_ptr<AppModel> model_;
    std::shared_ptr<MainQueue> main_;
    int devicesToken_ = 0;
    int revision_ = 0;
    bool ticking_ = false;
    TimerHandle timer_;
    // Empty once the bridge is gone, for a tick already scheduled.
    std::shared_ptr<NowPlayingBridge*> life_;
};

}  // namespace pontil

#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <memory>

#include "Pontil/media/TvTouchpadView.h"
#include "Pontil/media/qml/NowPlayingBridge.h"

namespace pontil {

class AppModel;

// The remote window's view of the application: whether its TV is here and
// paired, the touchpad's capture and texts, and every key, pad gesture and
// typed text sent to the TV as "pontil.remote" through the registry's
// device. A capture ends whenever the window retargets or the TV leaves.
// Main thread only; it holds the model weakly (the window belongs to it).
class TvRemoteBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the remote window")

    Q_PROPERTY(QString deviceId READ deviceId NOTIFY changed)
    Q_PROPERTY(bool present READ present NOTIFY changed)
    Q_PROPERTY(bool holding READ holding NOTIFY holdingChanged)
    Q_PROPERTY(QString padLabel READ padLabel NOTIFY holdingChanged)
    Q_PROPERTY(pontil::NowPlayingBridge* nowPlaying READ nowPlaying CONSTANT)

  public:
    TvRemoteBridge(std::shared_ptr<AppModel> model, QObject* parent = nullptr);
    ~TvRemoteBridge() override;

    QString deviceId() const { return deviceId_; }
    bool present() const { return present_; }
    bool holding() const { return pad_->holding(); }
    QString padLabel() const;
    NowPlayingBridge* nowPlaying() const { return nowPlaying_; }

    TvTouchpadView& pad() { return *pad_; }
    // Points the window at another TV; a capture ends first.
    void setDevice(const QString& deviceId);

    // One remote key by its name ("up", "select", "volumeUp", ...).
    Q_INVOKABLE void key(const QString& name);
    // A key pressed anywhere in the window that no control of it took (Qt's
    // key, modifiers and text), handled as the touchpad handles it: the
    // remote's keys and typed text go to the TV. Whether it was used.
    Q_INVOKABLE bool typed(int key, int modifiers, const QString& text);

  Q_SIGNALS:
    void changed();
    void holdingChanged();

  private:
    void refresh();
    void send(const TvRemote& command);

    std::weak_ptr<AppModel> model_;
    std::shared_ptr<TvTouchpadView> pad_;
    NowPlayingBridge* nowPlaying_ = nullptr;
    QString deviceId_;
    bool present_ = false;
    int devicesToken_ = 0;
};

}  // namespace pontil

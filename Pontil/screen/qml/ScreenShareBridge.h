#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace pontil {

class AppModel;

// The screen share card's view of the model, for any computer the panel
// shows it for: whether that computer watches this screen, the card's line
// and button, and the button's action ("View" views that computer's
// screen; "Stop" ends the running share, whoever watches). `revision` moves
// on whenever the viewer or the devices change, so the card reads again.
// Main thread only; it observes the model while it exists.
class ScreenShareBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the panel makes its bridge")

    Q_PROPERTY(int revision READ revision NOTIFY changed)

  public:
    explicit ScreenShareBridge(std::shared_ptr<AppModel> model, QObject* parent = nullptr);
    ~ScreenShareBridge() override;

    int revision() const { return revision_; }

    Q_INVOKABLE bool isWatching(const QString& deviceId) const;
    // "<name> is watching" or "View and control <name>".
    Q_INVOKABLE QString line(const QString& deviceId) const;
    Q_INVOKABLE QString button(const QString& deviceId) const;
    Q_INVOKABLE void press(const QString& deviceId);

  Q_SIGNALS:
    void changed();

  private:
    const std::shared_ptr<AppModel> model_;
    int revision_ = 0;
    std::vector<std::function<void()>> unfollow_;
};

}  // namespace pontil

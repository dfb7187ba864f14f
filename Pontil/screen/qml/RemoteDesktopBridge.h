#pragma once

#include <QtQml/qqmlregistration.h>

#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "Pontil/screen/DesktopInput.h"
#include "Pontil/screen/RemoteDesktop.h"

namespace pontil {

// The remote desktop window's view of its session: the newest picture, the
// status panel's texts, and the mouse, wheel and keys over the picture
// (DesktopInput). Main thread only; it observes the session while it exists.
class RemoteDesktopBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the window makes its bridge")

    Q_PROPERTY(QImage picture READ picture NOTIFY changed)
    Q_PROPERTY(bool showsStatus READ showsStatus NOTIFY changed)
    Q_PROPERTY(bool ended READ ended NOTIFY changed)
    // Whether the window holds the hand back (see holdInput).
    Q_PROPERTY(bool inputHeld READ inputHeld NOTIFY changed)
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY changed)
    Q_PROPERTY(QString statusHint READ statusHint NOTIFY changed)
    Q_PROPERTY(bool showsSpinner READ showsSpinner NOTIFY changed)
    Q_PROPERTY(bool showsTryAgain READ showsTryAgain NOTIFY changed)

  public:
    explicit RemoteDesktopBridge(std::shared_ptr<RemoteDesktop> desktop, QObject* parent = nullptr);
    ~RemoteDesktopBridge() override;

    QImage picture() const { return picture_; }
    bool showsStatus() const;
    bool ended() const;
    QString statusTitle() const;
    QString statusHint() const;
    bool showsSpinner() const;
    bool showsTryAgain() const;

    Q_INVOKABLE void setViewSize(double width, double height, double pixelRatio = 1);
    Q_INVOKABLE void move(double x, double y);
    // Qt's button: 1 left, 2 right, 4 middle.
    Q_INVOKABLE void press(int button, double x, double y, bool down);
    Q_INVOKABLE void wheel(double angleX, double angleY, double pixelX, double pixelY);
    // The key's X code (Qt's native scan code).
    Q_INVOKABLE void key(int code, bool down);
    Q_INVOKABLE void releaseAll();
    Q_INVOKABLE void tryAgain();

    DesktopInput& input() { return input_; }

    // While held, no move, press, wheel turn or key reaches the computer:
    // the window showed by the computer's doing and the user has not turned
    // to it yet. A press begun while held stays unsent, its drag and release
    // too.
    void holdInput(bool held) {
        if (held_ == held) return;
        held_ = held;
        Q_EMIT changed();
    }
    bool inputHeld() const { return held_; }

  Q_SIGNALS:
    void changed();

  private:
    const std::shared_ptr<RemoteDesktop> desktop_;
    DesktopInput input_;
    QImage picture_;
    std::vector<std::function<void()>> unfollow_;
    bool held_ = false;
    // Qt's buttons pressed while held, whose drag and release are dropped.
    int unsent_ = 0;
};

}  // namespace pontil

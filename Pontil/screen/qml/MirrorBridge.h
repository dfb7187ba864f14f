#pragma once

#include <QtQml/qqmlregistration.h>

#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "Pontil/platform/Pasteboard.h"
#include "Pontil/screen/MirrorSurface.h"
#include "Pontil/screen/ScreenMirror.h"

namespace pontil {

// The mirror window's view of the mirror session: the phase's texts from
// MirrorWindowLook, the newest picture, and every gesture, key and button
// handed to the session through MirrorSurface.
// Main thread only; it observes the mirror while it exists.
class MirrorBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the mirror window makes its bridge")

    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(bool showsCard READ showsCard NOTIFY changed)
    Q_PROPERTY(QString cardIcon READ cardIcon NOTIFY changed)
    Q_PROPERTY(QString cardTitle READ cardTitle NOTIFY changed)
    Q_PROPERTY(QString cardDetail READ cardDetail NOTIFY changed)
    Q_PROPERTY(bool showsSpinner READ showsSpinner NOTIFY changed)
    Q_PROPERTY(bool showsTryAgain READ showsTryAgain NOTIFY changed)
    Q_PROPERTY(bool controlsEnabled READ controlsEnabled NOTIFY changed)
    Q_PROPERTY(bool muted READ muted NOTIFY changed)
    Q_PROPERTY(QString muteIcon READ muteIcon NOTIFY changed)
    Q_PROPERTY(QString muteTip READ muteTip NOTIFY changed)
    // Whether the window holds the hand back (see holdInput).
    Q_PROPERTY(bool inputHeld READ inputHeld NOTIFY changed)
    Q_PROPERTY(QImage picture READ picture NOTIFY pictureChanged)

  public:
    MirrorBridge(std::shared_ptr<ScreenMirror> mirror, std::shared_ptr<MainQueue> main,
                 std::shared_ptr<Pasteboard> pasteboard, QObject* parent = nullptr);
    ~MirrorBridge() override;

    QString phase() const;
    bool showsCard() const;
    QString cardIcon() const;
    QString cardTitle() const;
    QString cardDetail() const;
    bool showsSpinner() const;
    bool showsTryAgain() const;
    bool controlsEnabled() const;
    bool muted() const;
    QString muteIcon() const;
    QString muteTip() const;
    QImage picture() const { return picture_; }

    MirrorSurface& surface() { return surface_; }

    // While held, no press, wheel turn, key or bar button reaches the phone:
    // the window showed by the phone's doing and the user has not turned to
    // it yet. A gesture begun while held stays unsent after it.
    void holdInput(bool held) {
        if (held_ == held) return;
        held_ = held;
        Q_EMIT changed();
    }
    bool inputHeld() const { return held_; }
    // Asked before a bar button acts on a screen reader's press, which
    // comes past the window's own guard: `reach` says whether a click there
    // would act now, and gives the hand as that click would.
    void setReach(std::function<bool()> reach) { reach_ = std::move(reach); }
    Q_INVOKABLE bool reach() { return !reach_ || reach_(); }

    Q_INVOKABLE void tryAgain();
    Q_INVOKABLE void toggleMute();
    // One of the bar's phone keys: "back", "home", "recents", "notifications".
    Q_INVOKABLE void phoneKey(const QString& name);
    Q_INVOKABLE void setViewSize(double width, double height);
    Q_INVOKABLE void press(double x, double y);
    Q_INVOKABLE void release(double x, double y);
    Q_INVOKABLE void rightClick();
    Q_INVOKABLE void wheel(double dx, double dy, bool precise);
    // A Qt key press (key code, modifiers, text); whether it was taken.
    Q_INVOKABLE bool keyPress(int key, int modifiers, const QString& text);

  Q_SIGNALS:
    void changed();
    void pictureChanged();

  private:
    const std::shared_ptr<ScreenMirror> mirror_;
    const std::shared_ptr<Pasteboard> pasteboard_;
    MirrorSurface surface_;
    QImage picture_;
    bool held_ = false;
    std::function<bool()> reach_;
    int phaseToken_ = 0, nameToken_ = 0, mutedToken_ = 0, pictureToken_ = 0, sizeToken_ = 0;
};

}  // namespace pontil

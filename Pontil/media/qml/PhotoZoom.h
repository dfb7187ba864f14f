#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

#include "Pontil/media/PhotoViewerLook.h"

namespace pontil {

// The viewer's image zoom and pan (ZoomPan) for QML; one per shown photo.
// Main thread only.
class PhotoZoom : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double zoom READ zoom NOTIFY changed)
    Q_PROPERTY(double x READ x NOTIFY changed)
    Q_PROPERTY(double y READ y NOTIFY changed)

  public:
    using QObject::QObject;

    double zoom() const { return state_.zoom; }
    double x() const { return state_.x; }
    double y() const { return state_.y; }

    Q_INVOKABLE void pinchChanged(double magnification) {
        run(&ZoomPan::pinchChanged, magnification);
    }
    Q_INVOKABLE void pinchEnded() { run(&ZoomPan::pinchEnded); }
    Q_INVOKABLE void dragChanged(double dx, double dy) { run(&ZoomPan::dragChanged, dx, dy); }
    Q_INVOKABLE void dragEnded() { run(&ZoomPan::dragEnded); }
    Q_INVOKABLE void doubleClick() { run(&ZoomPan::doubleClick); }

  Q_SIGNALS:
    void changed();

  private:
    template <class F, class... A>
    void run(F f, A... a) {
        (state_.*f)(a...);
        Q_EMIT changed();
    }
    ZoomPan state_;
};

}  // namespace pontil

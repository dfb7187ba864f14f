#pragma once

#include <QtQml/qqmlregistration.h>

#include <QPointF>
#include <QPointer>
#include <QQuickItem>

#include "Pontil/media/qml/TvRemoteBridge.h"

namespace pontil {

// The remote's touchpad on the desktop: hands clicks, wheel steps and keys
// to the bridge's touchpad and, while it captures, holds the pointer and
// keyboard with a grab of its window and a blank cursor, measuring motion
// by putting the pointer back at the pad's centre after every move. The
// grab goes with the capture, the item's focus, its window and its life.
// Main thread only.
class TouchpadSurface : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(pontil::TvRemoteBridge* remote READ remote WRITE setRemote NOTIFY remoteChanged)

  public:
    explicit TouchpadSurface(QQuickItem* parent = nullptr);
    ~TouchpadSurface() override;

    TvRemoteBridge* remote() const { return remote_; }
    void setRemote(TvRemoteBridge* remote);

  Q_SIGNALS:
    void remoteChanged();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void holdChanged();
    void grab(bool on);
    void motion(QPointF global);
    QPointF centre() const;

    QPointer<TvRemoteBridge> remote_;
    QPointer<QQuickWindow> grabbed_;
    QMetaObject::Connection holdConnection_;
};

}  // namespace pontil

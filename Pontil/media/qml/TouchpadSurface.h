#pragma once

#include <QtQml/qqmlregistration.h>

#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>

#include "Pontil/media/qml/TvRemoteBridge.h"

namespace pontil {

// The remote's touchpad on the desktop: hands clicks, wheel steps and keys
// to the bridge's touchpad and, while it captures, holds the pointer and
// keyboard with a grab of its window and a blank cursor, measuring motion
// from where the pointer was last seen and putting it back at the pad's
// centre when it nears the edge. The grab goes with the capture, the item's
// focus, its window and its life.
// Main thread only.
class TouchpadSurface : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(pontil::TvRemoteBridge* remote READ remote WRITE setRemote NOTIFY remoteChanged)
    // Whether the keyboard's focus came here by Tab or Shift+Tab, which
    // shows the focus ring; a click or the window's opening does not.
    Q_PROPERTY(bool tabbedTo READ tabbedTo NOTIFY tabbedToChanged)

  public:
    explicit TouchpadSurface(QQuickItem* parent = nullptr);
    ~TouchpadSurface() override;

    TvRemoteBridge* remote() const { return remote_; }
    void setRemote(TvRemoteBridge* remote);
    bool tabbedTo() const { return tabbedTo_; }

  Q_SIGNALS:
    void remoteChanged();
    void tabbedToChanged();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void holdChanged();
    void setTabbedTo(bool on);
    void grab(bool on);
    void motion(QPointF global);
    void warpHome();
    QPointF centre() const;

    // How near the pad's edge the pointer may come before it goes back to
    // the centre, in pixels.
    static constexpr int kEdgeMargin = 16;

    QPointer<TvRemoteBridge> remote_;
    QPointer<QQuickWindow> grabbed_;
    QPoint last_;           // where the pointer was last seen, while captured
    bool warping_ = false;  // sent back to the centre, not yet seen there
    bool tabbedTo_ = false;
    QMetaObject::Connection holdConnection_;
};

}  // namespace pontil

#pragma once

#include <QtQml/qqmlregistration.h>

#include <QQuickItem>

namespace pontil {

// Makes the window it sits in follow its height, as WindowFitter decides:
// fill the view with it (`anchors.fill: parent`) and the window's content
// keeps its top and left edges while its bottom edge follows the view. The
// window is resized in a later turn of the event loop, never inside the
// layout pass that produced the height, to the view's height as it is then;
// a window whose height the display server or the window manager changed
// afterwards is brought back to it. Main thread only.
class WindowFitterItem : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(WindowFitter)

  public:
    explicit WindowFitterItem(QQuickItem* parent = nullptr);

  protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;

  private:
    void schedule();
    void fit();

    QMetaObject::Connection windowHeight_;
};

}  // namespace pontil

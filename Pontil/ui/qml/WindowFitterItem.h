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
// afterwards is brought back to it, up to kMaxFitsFrom times from one
// height until the view's own height changes: a window manager that holds
// the window at a height of its own is then let be. Main thread only.
class WindowFitterItem : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(WindowFitter)

  public:
    explicit WindowFitterItem(QQuickItem* parent = nullptr);

    static constexpr int kMaxFitsFrom = 3;

  protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;

  private:
    void schedule();
    void fit();

    QMetaObject::Connection windowHeight_;
    // The window's height when it was last fitted, and how many fits in a
    // row started from it since the view's height last changed.
    int fittedFrom_ = -1;
    int fitsFrom_ = 0;
};

}  // namespace pontil

#pragma once

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

namespace pontil {

// An icon drawn afresh at whatever size is asked for: subclasses paint,
// this turns painting into pixmaps at any device pixel ratio.
class PaintedIconEngine : public QIconEngine {
  public:
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        QPixmap pm(size * scale);
        pm.fill(Qt::transparent);
        pm.setDevicePixelRatio(scale);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
};

}  // namespace pontil

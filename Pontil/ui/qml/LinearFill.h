#pragma once

#include <QtQml/qqmlregistration.h>

#include <QBrush>
#include <QObject>
#include <QPointF>
#include <QVariantList>

#include "Pontil/ui/LinearGradient.h"

namespace pontil {

// A linear gradient that QML can pass around as a fill: evenly spaced
// colours from `start` to `end`, both in unit coordinates of the filled frame.
class LinearFill : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QPointF start READ start WRITE setStart NOTIFY changed)
    Q_PROPERTY(QPointF end READ end WRITE setEnd NOTIFY changed)
    Q_PROPERTY(QVariantList colors READ colors WRITE setColors NOTIFY changed)

  public:
    explicit LinearFill(QObject* parent = nullptr);
    LinearFill(const LinearGradient& gradient, QObject* parent = nullptr);

    QPointF start() const { return {gradient_.start.x, gradient_.start.y}; }
    void setStart(QPointF p);
    QPointF end() const { return {gradient_.end.x, gradient_.end.y}; }
    void setEnd(QPointF p);
    QVariantList colors() const;
    void setColors(const QVariantList& colors);

    const LinearGradient& gradient() const { return gradient_; }
    QBrush brush(const QRectF& frame) const;

  Q_SIGNALS:
    void changed();

  private:
    LinearGradient gradient_;
};

}  // namespace pontil

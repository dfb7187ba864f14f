#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QQuickPaintedItem>

namespace pontil {

// A circle stroked inside the item, trimmed to `fraction` of its length from
// the top, clockwise. The battery ring draws its track and its level with it.
// Main thread only.
class RingShape : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal fraction READ fraction WRITE setFraction NOTIFY fractionChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal lineWidth READ lineWidth WRITE setLineWidth NOTIFY lineWidthChanged)
    Q_PROPERTY(bool roundCaps READ roundCaps WRITE setRoundCaps NOTIFY roundCapsChanged)

  public:
    explicit RingShape(QQuickItem* parent = nullptr);

    qreal fraction() const { return fraction_; }
    void setFraction(qreal fraction);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    qreal lineWidth() const { return lineWidth_; }
    void setLineWidth(qreal width);
    bool roundCaps() const { return roundCaps_; }
    void setRoundCaps(bool round);

    void paint(QPainter* painter) override;

  signals:
    void fractionChanged();
    void colorChanged();
    void lineWidthChanged();
    void roundCapsChanged();

  private:
    qreal fraction_ = 1;
    QColor color_ = Qt::black;
    qreal lineWidth_ = 4;
    bool roundCaps_ = false;
};

}  // namespace pontil

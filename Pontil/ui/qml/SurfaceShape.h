#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QVariant>

#include "Pontil/ui/qml/LinearFill.h"

namespace pontil {

// A rounded rectangle with continuous corners, filled and then outlined by a
// stroke centred on its edge. The shape sits `inset` inside the item, so an
// item grown by half the stroke keeps the stroke's outer half visible.
// GlassSurface draws with it. A `dashPattern` (drawn and left-out lengths
// in points, from the path's start) makes the stroke dashed.
class SurfaceShape : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)
    Q_PROPERTY(qreal inset READ inset WRITE setInset NOTIFY insetChanged)
    Q_PROPERTY(QVariant fill READ fill WRITE setFill NOTIFY fillChanged)
    Q_PROPERTY(QColor strokeColor READ strokeColor WRITE setStrokeColor NOTIFY strokeColorChanged)
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY strokeWidthChanged)
    Q_PROPERTY(
        QList<qreal> dashPattern READ dashPattern WRITE setDashPattern NOTIFY dashPatternChanged)

  public:
    explicit SurfaceShape(QQuickItem* parent = nullptr);

    qreal cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(qreal r);
    qreal inset() const { return inset_; }
    void setInset(qreal inset);
    QVariant fill() const { return fill_; }
    void setFill(const QVariant& fill);
    QColor strokeColor() const { return strokeColor_; }
    void setStrokeColor(const QColor& color);
    qreal strokeWidth() const { return strokeWidth_; }
    void setStrokeWidth(qreal width);
    QList<qreal> dashPattern() const { return dashPattern_; }
    void setDashPattern(const QList<qreal>& pattern);

    void paint(QPainter* painter) override;

  signals:
    void cornerRadiusChanged();
    void insetChanged();
    void fillChanged();
    void strokeColorChanged();
    void strokeWidthChanged();
    void dashPatternChanged();

  private:
    qreal cornerRadius_ = 0;
    qreal inset_ = 0;
    QVariant fill_;
    QColor strokeColor_ = Qt::transparent;
    qreal strokeWidth_ = 0;
    QList<qreal> dashPattern_;
    QPointer<LinearFill> watched_;
};

}  // namespace pontil

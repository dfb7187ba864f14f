#pragma once

#include <QtQml/qqmlregistration.h>

#include <QPointer>
#include <QQuickPaintedItem>
#include <QVariant>

#include "Pontil/ui/qml/LinearFill.h"

namespace pontil {

// `PontilMark.gradient` and `PontilMark.tile`, reachable from any QML object.
class PontilMarkFills : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(pontil::LinearFill* gradient READ gradient CONSTANT)
    Q_PROPERTY(pontil::LinearFill* tile READ tile CONSTANT)

  public:
    using QObject::QObject;
    static LinearFill* gradient();
    static LinearFill* tile();
};

// The brand mark as a QML item, fitted into the largest centred square.
// `fill` takes a colour or a LinearFill; unset, the mark's own gradient.
class PontilMarkItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(PontilMark)
    QML_ATTACHED(pontil::PontilMarkFills)
    Q_PROPERTY(QVariant fill READ fill WRITE setFill NOTIFY fillChanged)

  public:
    explicit PontilMarkItem(QQuickItem* parent = nullptr);

    QVariant fill() const { return fill_; }
    void setFill(const QVariant& fill);

    void paint(QPainter* painter) override;

    static PontilMarkFills* qmlAttachedProperties(QObject* object);

  signals:
    void fillChanged();

  private:
    QVariant fill_;
    QPointer<LinearFill> watched_;
};

// The application glyph: the mark on its gold tile, `size` points square.
class AppGlyphItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppGlyph)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)

  public:
    explicit AppGlyphItem(QQuickItem* parent = nullptr);

    qreal size() const { return size_; }
    void setSize(qreal size);

    void paint(QPainter* painter) override;

  signals:
    void sizeChanged();

  private:
    qreal size_ = 0;
};

}  // namespace pontil

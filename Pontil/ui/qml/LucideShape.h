#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QQuickPaintedItem>

#include "Pontil/ui/qml/LucideQml.h"

namespace pontil {

// Paints one Lucide icon across the item's width. Views use LucideIcon, which
// adds the point size, the theme's foreground and the accessible name.
class LucideShape : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pontil::LucideQml::Icon icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(QString name READ name NOTIFY iconChanged)
    Q_PROPERTY(int weight READ weight WRITE setWeight NOTIFY weightChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool solid READ solid NOTIFY iconChanged)
    Q_PROPERTY(qreal lineWidth READ lineWidth NOTIFY weightChanged)

  public:
    explicit LucideShape(QQuickItem* parent = nullptr);

    LucideQml::Icon icon() const { return icon_; }
    void setIcon(LucideQml::Icon icon);
    QString name() const;
    int weight() const { return weight_; }
    void setWeight(int weight);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    bool solid() const;
    qreal lineWidth() const;

    void paint(QPainter* painter) override;

  signals:
    void iconChanged();
    void weightChanged();
    void colorChanged();

  private:
    LucideQml::Icon icon_ = LucideQml::Circle;
    int weight_ = FontWeight::regular;
    QColor color_ = Qt::black;
};

}  // namespace pontil

#include "Pontil/ui/qml/LucideShape.h"

#include "Pontil/ui/qml/LucideImage.h"

namespace pontil {

LucideShape::LucideShape(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void LucideShape::setIcon(LucideQml::Icon icon) {
    if (icon == icon_ || !Lucide::fromIndex(icon)) return;
    icon_ = icon;
    emit iconChanged();
    update();
}

QString LucideShape::name() const {
    const std::string_view raw = LucideQml::toLucide(icon_).rawValue();
    return QString::fromUtf8(raw.data(), raw.size());
}

void LucideShape::setWeight(int weight) {
    if (weight == weight_) return;
    weight_ = weight;
    emit weightChanged();
    update();
}

void LucideShape::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    emit colorChanged();
    update();
}

bool LucideShape::solid() const {
    return LucideQml::toLucide(icon_).isSolid();
}

qreal LucideShape::lineWidth() const {
    return Lucide::lineWidth(weight_);
}

void LucideShape::paint(QPainter* painter) {
    LucideImage::paint(painter, QRectF(0, 0, width(), width()), LucideQml::toLucide(icon_), weight_,
                       color_);
}

}  // namespace pontil

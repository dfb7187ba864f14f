#include "Pontil/ui/qml/LucideImage.h"

#include <QIconEngine>
#include <QPainter>
#include <cmath>

#include "Pontil/ui/qml/PaintedIconEngine.h"
#include "Pontil/ui/qml/QtDrawing.h"

namespace pontil {

bool LucideImage::paint(QPainter* painter, const QRectF& rect, Lucide icon, int fontWeight,
                        const QColor& color) {
    if (painter == nullptr || !painter->isActive()) return false;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(rect.topLeft());
    const qreal scale = rect.width() / Lucide::gridSize;
    painter->scale(scale, scale);
    const QPainterPath path = QtDrawing::painterPath(icon.path());
    // The width is in grid units, so the stroke grows with the icon.
    QPen pen(color, Lucide::lineWidth(fontWeight), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    if (icon.isSolid()) painter->fillPath(path, color);
    painter->strokePath(path, pen);
    painter->restore();
    return true;
}

QImage LucideImage::image(Lucide icon, qreal size, int fontWeight, qreal devicePixelRatio,
                          const QColor& color) {
    const int side = std::max(0, static_cast<int>(std::ceil(size * devicePixelRatio)));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    image.setText(QStringLiteral("Description"),
                  QString::fromUtf8(icon.rawValue().data(), icon.rawValue().size()));
    if (side > 0) {
        QPainter painter(&image);
        paint(&painter, QRectF(0, 0, size, size), icon, fontWeight, color);
    }
    return image;
}

namespace {

class LucideIconEngine : public PaintedIconEngine {
  public:
    LucideIconEngine(Lucide icon, int weight) : icon_(icon), weight_(weight) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        // Square, centred in whatever rectangle the icon is given.
        const qreal side = std::min(rect.width(), rect.height());
        const QRectF square(rect.x() + (rect.width() - side) / 2,
                            rect.y() + (rect.height() - side) / 2, side, side);
        LucideImage::paint(painter, square, icon_, weight_);
    }
    QIconEngine* clone() const override { return new LucideIconEngine(icon_, weight_); }
    QString iconName() override {
        return QString::fromUtf8(icon_.rawValue().data(), icon_.rawValue().size());
    }

  private:
    Lucide icon_;
    int weight_;
};

}  // namespace

QIcon LucideImage::icon(Lucide icon, int fontWeight) {
    return QIcon(new LucideIconEngine(icon, fontWeight));
}

}  // namespace pontil

#include "Pontil/ui/qml/MarkImages.h"

#include <QIconEngine>
#include <QPainter>
#include <cmath>

#include "Pontil/ui/PontilMark.h"
#include "Pontil/ui/qml/PaintedIconEngine.h"
#include "Pontil/ui/qml/QtDrawing.h"

namespace pontil {

void MarkImages::paintMark(QPainter& painter, const QRectF& rect, const QBrush& brush) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(QtDrawing::painterPath(PontilMark::path(QtDrawing::rect(rect))), brush);
    painter.restore();
}

QBrush MarkImages::gradientBrush(const QRectF& rect) {
    return QtDrawing::brush(PontilMark::gradient(), rect);
}

void MarkImages::paintGlyph(QPainter& painter, const QRectF& rect) {
    const qreal side = std::min(rect.width(), rect.height());
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const VectorPath tile =
        VectorPath::continuousRoundedRect(QtDrawing::rect(square), AppGlyph::cornerRadius(side));
    painter.fillPath(QtDrawing::painterPath(tile), QtDrawing::brush(PontilMark::tile(), square));
    const Rect frame = AppGlyph::markFrame(side);
    const QRectF markRect(square.x() + frame.x, square.y() + frame.y, frame.width, frame.height);
    paintMark(painter, markRect, gradientBrush(markRect));
    painter.restore();
}

QImage MarkImages::glyphImage(qreal size, qreal devicePixelRatio) {
    const int side = std::max(0, static_cast<int>(std::ceil(size * devicePixelRatio)));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    if (side > 0) {
        QPainter painter(&image);
        paintGlyph(painter, QRectF(0, 0, size, size));
    }
    return image;
}

namespace {

class GlyphIconEngine : public PaintedIconEngine {
  public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        if (painter != nullptr && painter->isActive()) MarkImages::paintGlyph(*painter, rect);
    }
    QIconEngine* clone() const override { return new GlyphIconEngine; }
};

}  // namespace

QIcon MarkImages::glyphIcon() {
    return QIcon(new GlyphIconEngine);
}

bool MarkImages::paintMenuBar(QPainter* painter, const QRectF& destination, const QColor& ink) {
    if (painter == nullptr || !painter->isActive()) return false;
    const Rect square = PontilMark::menuBarSquare(QtDrawing::rect(destination));
    paintMark(*painter, QRectF(square.x, square.y, square.width, square.height), QBrush(ink));
    return true;
}

QImage MarkImages::menuBarImage(qreal devicePixelRatio, const QColor& ink) {
    const int w = static_cast<int>(std::ceil(PontilMark::menuBarWidth * devicePixelRatio));
    const int h = static_cast<int>(std::ceil(PontilMark::menuBarHeight * devicePixelRatio));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    image.setText(QStringLiteral("Description"), QStringLiteral("Pontil"));
    QPainter painter(&image);
    paintMenuBar(&painter, QRectF(0, 0, PontilMark::menuBarWidth, PontilMark::menuBarHeight), ink);
    return image;
}

}  // namespace pontil

#include "Pontil/screen/qml/ScreenPicture.h"

#include <QPainter>

namespace pontil {

ScreenPicture::ScreenPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setOpaquePainting(true);
    setFillColor(Qt::black);
}

void ScreenPicture::setImage(const QImage& image) {
    image_ = image;
    update();
    Q_EMIT imageChanged();
}

void ScreenPicture::paint(QPainter* painter) {
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    QSizeF fitted = QSizeF(image_.size()).scaled(size(), Qt::KeepAspectRatio);
    QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                  fitted.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(target, image_);
}

QImage ScreenPicture::wrap(std::shared_ptr<const Picture> picture) {
    if (!picture || picture->width <= 0 || picture->height <= 0) return {};
    auto* keep = new std::shared_ptr<const Picture>(picture);
    // Bytes blue, green, red, alpha: 32-bit 0xAARRGGBB on a little-endian machine.
    return QImage(
        picture->bgra.data(), picture->width, picture->height, picture->stride,
        QImage::Format_RGB32,
        [](void* kept) { delete static_cast<std::shared_ptr<const Picture>*>(kept); }, keep);
}

}  // namespace pontil

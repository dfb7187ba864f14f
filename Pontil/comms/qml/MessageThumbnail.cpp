#include "MessageThumbnail.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

namespace pontil {

MessageThumbnail::MessageThumbnail(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

QImage MessageThumbnail::decode(const QString& base64) {
    if (base64.isEmpty() || base64.size() > kMaxBase64Length) return {};
    auto decoded =
        QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) return {};
    QBuffer buffer(&decoded.decoded);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kAllocationLimitMiB);
    // The header's size first: a picture over the cap is never decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > kMaxPixels)
        return {};
    reader.setAutoTransform(true);
    return reader.read();
}

QSize MessageThumbnail::fitted(QSize size) {
    if (size.isEmpty()) return {};
    return size.scaled(kBox, kBox, Qt::KeepAspectRatio);
}

void MessageThumbnail::setThumbnail(const QString& thumbnail) {
    if (thumbnail == thumbnail_) return;
    thumbnail_ = thumbnail;
    image_ = decode(thumbnail);
    const QSize size = fitted(image_.size());
    setImplicitSize(size.width(), size.height());
    update();
    Q_EMIT thumbnailChanged();
}

void MessageThumbnail::paint(QPainter* painter) {
    if (image_.isNull()) return;
    const QRectF box(0, 0, width(), height());
    QPainterPath rounded;
    rounded.addRoundedRect(box, 14, 14);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(rounded);
    painter->drawImage(box, image_);
}

}  // namespace pontil

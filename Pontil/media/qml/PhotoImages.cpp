#include "Pontil/media/qml/PhotoImages.h"

#include <QBuffer>
#include <QImageReader>
#include <QUrl>

namespace pontil {

namespace {

QImage readCapped(QImageReader& reader, int64_t maxPixels) {
    reader.setAllocationLimit(PhotoImages::kAllocationLimitMiB);
    // The header's size comes first, so a picture over the cap is never
    // decoded.
    QSize size = reader.size();
    if (!size.isValid() || int64_t(size.width()) * size.height() > maxPixels) return {};
    reader.setAutoTransform(true);
    return reader.read();
}

}  // namespace

PhotoImages::PhotoImages() : QQuickImageProvider(QQuickImageProvider::Image) {}

void PhotoImages::setThumbnails(std::map<int64_t, PhotosStore::Thumbnail> thumbnails) {
    std::lock_guard guard(lock_);
    thumbnails_ = std::move(thumbnails);
}

QImage PhotoImages::readPreview(const QString& path) {
    QImageReader reader(path);
    return readCapped(reader, kMaxPreviewPixels);
}

QImage PhotoImages::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    QImage image;
    if (id.startsWith(QLatin1String("thumb/"))) {
        PhotosStore::Thumbnail bytes;
        {
            std::lock_guard guard(lock_);
            auto found = thumbnails_.find(id.section('/', 2, 2).toLongLong());
            if (found != thumbnails_.end()) bytes = found->second;
        }
        if (bytes) {
            auto data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data()),
                                                qsizetype(bytes->size()));
            QBuffer buffer(&data);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            image = readCapped(reader, PhotosStore::kMaxThumbnailPixels);
        }
    } else if (id.startsWith(QLatin1String("file/"))) {
        image = readPreview(QUrl::fromPercentEncoding(id.mid(5).toUtf8()));
    }
    if (size) *size = image.size();
    if (image.isNull()) return image;
    // A view may set one side only (the other is 0): scaling to a 0 side
    // would give no picture at all.
    const int w = requestedSize.width(), h = requestedSize.height();
    if (w > 0 && h > 0)
        return image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (w > 0) return image.scaledToWidth(w, Qt::SmoothTransformation);
    if (h > 0) return image.scaledToHeight(h, Qt::SmoothTransformation);
    return image;
}

}  // namespace pontil

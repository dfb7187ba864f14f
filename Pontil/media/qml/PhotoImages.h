#pragma once

#include <QQuickImageProvider>
#include <cstdint>
#include <map>
#include <mutex>

#include "Pontil/media/PhotosStore.h"

namespace pontil {

// The photos window's pictures for QML's Image, under
// "image://pontilphotos/": "thumb/<generation>/<photo id>" gives a
// thumbnail the store has checked, "file/<percent-encoded path>" decodes a
// received preview, refused when its header announces more than
// kMaxPreviewPixels or it would take more than the reader's memory limit.
// Thumbnails are handed over by the main thread; Qt calls requestImage on
// its loader threads for asynchronous images, so the table is guarded by
// its own lock.
class PhotoImages : public QQuickImageProvider {
  public:
    static constexpr const char* kName = "pontilphotos";
    static constexpr int64_t kMaxPreviewPixels = int64_t{4096} * 4096;
    static constexpr int kAllocationLimitMiB = 64;

    PhotoImages();

    void setThumbnails(std::map<int64_t, PhotosStore::Thumbnail> thumbnails);
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // Decodes a file within the caps; a null image when it cannot.
    static QImage readPreview(const QString& path);

  private:
    std::mutex lock_;
    std::map<int64_t, PhotosStore::Thumbnail> thumbnails_;
};

}  // namespace pontil

#include "Pontil/media/qml/VideoPicture.h"

#include <QMutexLocker>
#include <QPainter>

namespace pontil {

VideoPicture::VideoPicture(QQuickItem* parent)
    : QQuickPaintedItem(parent),
      handover_(std::make_shared<Handover>()),
      sink_(new QVideoSink(this)) {
    setOpaquePainting(true);
    setFillColor(Qt::black);
    handover_->item = this;
    // Direct: runs on whichever thread the player hands the frame over on.
    connect(
        sink_, &QVideoSink::videoFrameChanged, sink_,
        [handover = handover_](const QVideoFrame& frame) {
            QMutexLocker lock(&handover->mutex);
            handover->frame = frame;
            handover->fresh = true;
            if (handover->asked || !handover->item) return;
            handover->asked = true;
            // Posted under the lock: the item cannot go before the event is
            // queued, and its going drops the event.
            QMetaObject::invokeMethod(
                handover->item,
                [handover] {
                    VideoPicture* item;
                    {
                        QMutexLocker lock(&handover->mutex);
                        handover->asked = false;
                        item = handover->item;
                    }
                    if (item) item->update();
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

VideoPicture::~VideoPicture() {
    QMutexLocker lock(&handover_->mutex);
    handover_->item = nullptr;
}

void VideoPicture::paint(QPainter* painter) {
    QVideoFrame frame;
    bool fresh;
    {
        QMutexLocker lock(&handover_->mutex);
        fresh = handover_->fresh;
        handover_->fresh = false;
        if (fresh) frame = std::move(handover_->frame);
    }
    // An empty frame (the player stopped) clears the picture.
    if (fresh) picture_ = frame.isValid() ? frame.toImage() : QImage();
    if (picture_.isNull() || width() <= 0 || height() <= 0) return;
    const QSizeF fitted = QSizeF(picture_.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2,
                        fitted.width(), fitted.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(target, picture_);
}

}  // namespace pontil

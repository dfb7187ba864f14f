#include "Pontil/comms/qml/AvatarLook.h"

#include <QPainter>
#include <QPainterPath>

#include "Pontil/comms/Avatar.h"

namespace pontil {

namespace {

QColor qColor(Rgba c) {
    return QColor(c.red, c.green, c.blue);
}

Avatar::Tint tintOf(const QString& name, bool dark) {
    return Avatar::tint(Avatar::color(name.toStdString()), dark);
}

}  // namespace

QColor AvatarLook::top(const QString& name, bool dark) const {
    return qColor(tintOf(name, dark).top);
}

QColor AvatarLook::bottom(const QString& name, bool dark) const {
    return qColor(tintOf(name, dark).bottom);
}

QString AvatarLook::initials(const QString& name) const {
    return QString::fromStdString(Avatar::initials(name.toStdString()));
}

AvatarPhoto::AvatarPhoto(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void AvatarPhoto::setPhoto(const QByteArray& photo) {
    if (photo == photo_) return;
    photo_ = photo;
    image_ = photo.isEmpty() ? QImage() : QImage::fromData(photo);
    update();
    Q_EMIT photoChanged();
}

void AvatarPhoto::paint(QPainter* painter) {
    if (image_.isNull()) return;
    const QRectF box(0, 0, width(), height());
    // Scaled to fill: the shorter side fits, the longer one is cut evenly.
    const QSizeF scaled = QSizeF(image_.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(box.center().x() - scaled.width() / 2,
                        box.center().y() - scaled.height() / 2, scaled.width(), scaled.height());
    QPainterPath circle;
    circle.addEllipse(box);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(circle);
    painter->drawImage(target, image_);
}

}  // namespace pontil

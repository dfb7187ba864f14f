#pragma once

#include <QtQml/qqmlregistration.h>

#include <QImage>
#include <QQuickPaintedItem>
#include <QSize>
#include <QString>

namespace pontil {

// A picture of a message, from the Base64 thumbnail the phone sent, scaled
// to fit 220 by 220 and rounded. The phone's text is bounded before
// anything is decoded: a length cap, strict Base64, the image header's size
// under a pixel cap, then a decode under an allocation cap. Anything over a
// cap or undecodable shows nothing (`shown` false, no size). Main thread.
class MessageThumbnail : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString thumbnail READ thumbnail WRITE setThumbnail NOTIFY thumbnailChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY thumbnailChanged)

  public:
    // Base64 text of at most 1.5 MiB decoded.
    static constexpr qsizetype kMaxBase64Length = 2 * 1024 * 1024;
    static constexpr qint64 kMaxPixels = 2048 * 2048;
    // As the application's other image reads.
    static constexpr int kAllocationLimitMiB = 64;
    static constexpr int kBox = 220;

    explicit MessageThumbnail(QQuickItem* parent = nullptr);

    // The picture in the thumbnail, or a null image.
    static QImage decode(const QString& base64);
    // The size a picture shows at: scaled to fit the box.
    static QSize fitted(QSize size);

    QString thumbnail() const { return thumbnail_; }
    void setThumbnail(const QString& thumbnail);
    bool shown() const { return !image_.isNull(); }
    void paint(QPainter* painter) override;

  Q_SIGNALS:
    void thumbnailChanged();

  private:
    QString thumbnail_;
    QImage image_;
};

}  // namespace pontil

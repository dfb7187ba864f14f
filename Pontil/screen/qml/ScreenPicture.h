#pragma once

#include <QtQml/qqmlregistration.h>

#include <QImage>
#include <QQuickPaintedItem>
#include <memory>

#include "Pontil/screen/Picture.h"

namespace pontil {

// Draws the newest picture of a screen, its shape kept, centred on black
// (the bars beside a phone's portrait picture stay black). Used by the
// mirror window and by the remote desktop's.
// Main thread only.
class ScreenPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)

  public:
    explicit ScreenPicture(QQuickItem* parent = nullptr);

    QImage image() const { return image_; }
    void setImage(const QImage& image);
    void paint(QPainter* painter) override;

    // A decoded picture as an image that shares its pixels; a null image
    // for none.
    static QImage wrap(std::shared_ptr<const Picture> picture);

  Q_SIGNALS:
    void imageChanged();

  private:
    QImage image_;
};

}  // namespace pontil

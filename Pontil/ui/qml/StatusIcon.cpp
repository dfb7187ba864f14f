#include "Pontil/ui/qml/StatusIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include "Pontil/ui/PontilMark.h"
#include "Pontil/ui/qml/DesktopAppearance.h"
#include "Pontil/ui/qml/MarkImages.h"
#include "Pontil/ui/qml/QtDrawing.h"

namespace pontil {

namespace {

// The pictures at the tray's sizes, and the name hosts that read icon
// names look up first.
class StatusIconEngine : public QIconEngine {
  public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        if (painter)
            painter->drawImage(rect, StatusIcon::image(std::min(rect.width(), rect.height())));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        return QPixmap::fromImage(StatusIcon::image(std::min(size.width(), size.height())));
    }
    QIconEngine* clone() const override { return new StatusIconEngine; }
    QString iconName() override { return QString::fromLatin1(StatusIcon::kIconName); }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (int side : StatusIcon::kSizes) sizes.append(QSize(side, side));
        return sizes;
    }
};

}  // namespace

QImage StatusIcon::image(int size) {
    QImage image(std::max(size, 0), std::max(size, 0), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setText(QStringLiteral("Description"), QStringLiteral("Pontil"));
    if (size <= 0) return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, size, size);
    const VectorPath tile =
        VectorPath::continuousRoundedRect(QtDrawing::rect(square), AppGlyph::cornerRadius(size));
    painter.fillPath(QtDrawing::painterPath(tile), QColor(QRgb(kTile)));
    const Rect frame = AppGlyph::markFrame(size);
    MarkImages::paintMark(painter, QRectF(frame.x, frame.y, frame.width, frame.height),
                          QBrush(Qt::white));
    return image;
}

QIcon StatusIcon::icon() {
    return QIcon(new StatusIconEngine);
}

void StatusIcon::followDesktop(QObject* owner) {
    DesktopAppearance::followInTheme(owner);
}

}  // namespace pontil

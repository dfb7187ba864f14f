#include "Pontil/ui/qml/StatusIcon.h"

#include <QPainter>
#include <QPixmap>
#include <cmath>

#include "Pontil/ui/PontilMark.h"
#include "Pontil/ui/qml/DesktopAppearance.h"
#include "Pontil/ui/qml/MarkImages.h"
#include "Pontil/ui/qml/QtDrawing.h"

namespace pontil {

QImage StatusIcon::image(Theme::Appearance appearance, qreal devicePixelRatio) {
    const int w = static_cast<int>(std::ceil(PontilMark::menuBarWidth * devicePixelRatio));
    const int h = static_cast<int>(std::ceil(PontilMark::menuBarHeight * devicePixelRatio));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    image.setText(QStringLiteral("Description"), QStringLiteral("Pontil"));
    QPainter painter(&image);
    const Rect square =
        PontilMark::menuBarSquare(Rect{0, 0, PontilMark::menuBarWidth, PontilMark::menuBarHeight});
    const QColor ink = appearance == Theme::Appearance::dark ? Qt::white : Qt::black;
    MarkImages::paintMark(painter, QRectF(square.x, square.y, square.width, square.height),
                          QBrush(ink));
    return image;
}

QIcon StatusIcon::icon(Theme::Appearance appearance) {
    QIcon icon;
    for (qreal ratio : {1.0, 2.0}) icon.addPixmap(QPixmap::fromImage(image(appearance, ratio)));
    return icon;
}

void StatusIcon::followDesktop(QObject* owner, std::function<void(const QIcon&)> apply) {
    DesktopAppearance* desktop = DesktopAppearance::followInTheme(owner);
    apply(icon(desktop->appearance()));
    QObject::connect(desktop, &DesktopAppearance::changed, owner,
                     [apply](Theme::Appearance appearance) { apply(icon(appearance)); });
}

}  // namespace pontil

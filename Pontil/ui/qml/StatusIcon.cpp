#include "Pontil/ui/qml/StatusIcon.h"

#include <QPixmap>

#include "Pontil/ui/qml/DesktopAppearance.h"
#include "Pontil/ui/qml/MarkImages.h"

namespace pontil {

QImage StatusIcon::image(Theme::Appearance appearance, qreal devicePixelRatio) {
    // Tray hosts draw the picture as given, so the ink follows the scheme.
    const QColor ink = appearance == Theme::Appearance::dark ? Qt::white : Qt::black;
    return MarkImages::menuBarImage(devicePixelRatio, ink);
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

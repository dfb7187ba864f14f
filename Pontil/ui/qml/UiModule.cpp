#include "Pontil/ui/qml/UiModule.h"

#include <QQmlEngine>
#include <QQuickStyle>

namespace pontil {

void UiModule::prepare(QQmlEngine& engine) {
    // The modules' qmldir files and QML sit in the resources under their URI.
    engine.addImportPath(QStringLiteral("qrc:/"));
    // The standard controls in the look; the style counts from the first
    // engine that imports QtQuick.Controls on, so it is set before any does.
    if (QQuickStyle::name() != QLatin1String(kStyle)) QQuickStyle::setStyle(QLatin1String(kStyle));
}

}  // namespace pontil

#include "Pontil/ui/qml/UiModule.h"

#include <QQmlEngine>

namespace pontil {

void UiModule::prepare(QQmlEngine& engine) {
    // The modules' qmldir files and QML sit in the resources under their URI.
    engine.addImportPath(QStringLiteral("qrc:/"));
}

}  // namespace pontil

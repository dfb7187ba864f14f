#pragma once

class QQmlEngine;
class QObject;

namespace pontil {

// Makes the compiled-in component library (`import Pontil.Ui`) loadable by
// an engine. Programs that link it also import its static plugin with
// Q_IMPORT_QML_PLUGIN(Pontil_UiPlugin).
struct UiModule {
    static void prepare(QQmlEngine& engine);
};

}  // namespace pontil

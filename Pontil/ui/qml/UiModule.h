#pragma once

class QQmlEngine;
class QObject;

namespace pontil {

// Makes the compiled-in component library (`import Pontil.Ui`) loadable by
// an engine, and the standard controls (`import QtQuick.Controls`) drawn in
// the look (`Pontil.Style`). Programs that link it also import its static
// plugin with Q_IMPORT_QML_PLUGIN(Pontil_UiPlugin). Main thread, before the
// engine loads anything.
struct UiModule {
    static constexpr const char* kStyle = "Pontil.Style";
    static void prepare(QQmlEngine& engine);
};

}  // namespace pontil

#include "Pontil/screen/qml/ScreenCards.h"

#include "Pontil/screen/qml/KeyboardMouseBridge.h"
#include "Pontil/screen/qml/ScreenShareBridge.h"

namespace pontil {

PanelCards ScreenCards::all() {
    PanelCards cards;
    cards.add(QStringLiteral("screenShare"),
              PanelCards::moduleFile(QStringLiteral("Pontil.Screen"),
                                     QStringLiteral("ScreenShareCard.qml")),
              [](const std::shared_ptr<AppModel>& model, QObject* panel) -> QObject* {
                  return new ScreenShareBridge(model, panel);
              });
    cards.add(QStringLiteral("keyboardMouse"),
              PanelCards::moduleFile(QStringLiteral("Pontil.Screen"),
                                     QStringLiteral("KeyboardMouseCard.qml")),
              [](const std::shared_ptr<AppModel>& model, QObject* panel) -> QObject* {
                  return new KeyboardMouseBridge(model, panel);
              });
    return cards;
}

}  // namespace pontil

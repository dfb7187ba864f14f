#include "Pontil/media/qml/MediaCards.h"

#include "Pontil/media/qml/NowPlayingBridge.h"
#include "Pontil/media/qml/PlayOnTvBridge.h"

namespace pontil {

PanelCards MediaCards::all() {
    const QString module = QStringLiteral("Pontil.Media");
    PanelCards cards;
    cards.add(QStringLiteral("nowPlaying"),
              PanelCards::moduleFile(module, QStringLiteral("NowPlayingCard.qml")),
              [](const std::shared_ptr<AppModel>& model, QObject* panel) -> QObject* {
                  return new NowPlayingBridge(model, panel);
              });
    cards.add(QStringLiteral("playOnTv"),
              PanelCards::moduleFile(module, QStringLiteral("PlayOnTvCard.qml")),
              [](const std::shared_ptr<AppModel>& model, QObject* panel) -> QObject* {
                  return new PlayOnTvBridge(model, panel);
              });
    return cards;
}

}  // namespace pontil

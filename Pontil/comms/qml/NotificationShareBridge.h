#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <memory>

namespace pontil {

class AppModel;
class PanelCards;

// The notification share card's side of the model: its texts for the
// focused device, "Not now" and "Allow". Made by the panel's card slot for
// one panel. Main thread only.
class NotificationShareBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the panel for its card")

  public:
    NotificationShareBridge(std::shared_ptr<AppModel> model, QObject* parent);

    // The card in the panel's slot for the plan's "notificationShare".
    static void addTo(PanelCards& cards);

    // {title, detail, notNow, allow} for the device with the id.
    Q_INVOKABLE QVariantMap look(const QString& deviceId) const;
    // Turns sharing off; the panel's next plan drops the card.
    Q_INVOKABLE void notNow();
    // Asks the observer to watch again; the share's next poll decides.
    Q_INVOKABLE void allow();

  private:
    std::shared_ptr<AppModel> model_;
};

}  // namespace pontil

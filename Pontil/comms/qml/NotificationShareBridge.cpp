#include "NotificationShareBridge.h"

#include "Pontil/comms/NotificationShareCardLook.h"
#include "Pontil/core/AppModel.h"
#include "Pontil/core/qml/PanelCards.h"

namespace pontil {

NotificationShareBridge::NotificationShareBridge(std::shared_ptr<AppModel> model, QObject* parent)
    : QObject(parent), model_(std::move(model)) {}

void NotificationShareBridge::addTo(PanelCards& cards) {
    cards.add(QStringLiteral("notificationShare"),
              PanelCards::moduleFile(QStringLiteral("Pontil.Comms"),
                                     QStringLiteral("NotificationShareCard.qml")),
              [](const std::shared_ptr<AppModel>& model, QObject* panel) -> QObject* {
                  return new NotificationShareBridge(model, panel);
              });
}

QVariantMap NotificationShareBridge::look(const QString& deviceId) const {
    std::string name;
    for (const auto& device : *model_->devices)
        if (device.id == deviceId.toStdString()) name = device.name;
    auto look = NotificationShareCardLook::of(name);
    return {{"title", QString::fromStdString(look.title)},
            {"detail", QString::fromStdString(look.detail)},
            {"notNow", QString::fromStdString(look.notNow)},
            {"allow", QString::fromStdString(look.allow)}};
}

void NotificationShareBridge::notNow() {
    model_->setSharesNotifications(false);
}

void NotificationShareBridge::allow() {
    if (const auto& observer = model_->environment().notificationObserver) observer->watch();
}

}  // namespace pontil

#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

#include "Pontil/core/AppModel.h"

namespace pontil {

// The phone picker of the phone's windows (messages, photos): which paired
// phones it offers, its title, and what choosing one does. No model: no
// phones, the plain title, and a choice does nothing.
namespace phonepicker {

// {id, name, isOn} for each paired phone, the one in use on.
inline QVariantList devices(const std::shared_ptr<AppModel>& app) {
    QVariantList list;
    if (!app) return list;
    for (const auto& device : *app->devices) {
        if (!device.isPaired) continue;
        list.push_back(QVariantMap{{"id", QString::fromStdString(device.id)},
                                   {"name", QString::fromStdString(device.name)},
                                   {"isOn", *app->primaryId == device.id}});
    }
    return list;
}

// The name of the phone in use, "Phone" when none is.
inline QString title(const std::shared_ptr<AppModel>& app) {
    if (app)
        for (const auto& device : *app->devices)
            if (device.isPaired && *app->primaryId == device.id)
                return QString::fromStdString(device.name);
    return QStringLiteral("Phone");
}

// Turning a phone on makes it the one in use; turning one off does nothing.
inline void toggled(const std::shared_ptr<AppModel>& app, const QString& id, bool on) {
    if (!on || !app) return;
    app->environment().defaults->set("selectedPhone", id.toStdString());
    app->publish();
}

}  // namespace phonepicker

}  // namespace pontil

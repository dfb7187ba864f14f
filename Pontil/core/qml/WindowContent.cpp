#include "Pontil/core/qml/WindowContent.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "Pontil/platform/Log.h"

namespace pontil {

QQuickItem* makeWindowContent(QQmlEngine& engine, QQuickWindow& window, const char* document,
                              const QUrl& url, const QString& property, QObject* object,
                              const std::string& logName, const std::string& what) {
    QQmlComponent component(&engine);
    component.setData(document, url);
    auto* item = qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{property, QVariant::fromValue(object)}}));
    if (!item) {
        Log(logName).error("cannot make " + what + ": " + component.errorString().toStdString());
        return nullptr;
    }
    item->setParentItem(window.contentItem());
    return item;
}

}  // namespace pontil

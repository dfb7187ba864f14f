#include "Pontil/core/qml/WindowContent.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <sstream>

#include "Pontil/platform/Log.h"
#include "Pontil/ui/qml/InputGuard.h"
#include "PontilKit/base/Defaults.h"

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

QRect keptWindowPlace(const Defaults* defaults, std::string_view key, QSize size) {
    QRect place(QPoint(0, 0), size);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        place.moveCenter(screen->availableGeometry().center());
    if (defaults) {
        std::istringstream kept(defaults->string(key).value_or(""));
        int x, y, w, h;
        if (kept >> x >> y >> w >> h && w > 0 && h > 0) place = QRect(x, y, w, h);
    }
    return place;
}

void keepWindowPlace(Defaults* defaults, std::string_view key, const QRect& place) {
    if (!defaults) return;
    std::ostringstream text;
    text << place.x() << ' ' << place.y() << ' ' << place.width() << ' ' << place.height();
    defaults->set(key, JSONValue(text.str()));
}

void whenGuardOpens(QQuickItem& guarded, QWindow& window, std::function<void(QWindow&)> seen) {
    if (!seen) return;
    for (QQuickItem* child : guarded.childItems())
        if (auto* guard = qobject_cast<InputGuard*>(child))
            // The guard goes with its content; the window may go first.
            QObject::connect(guard, &InputGuard::openChanged, guard,
                             [guard, target = QPointer<QWindow>(&window), seen] {
                                 if (guard->open() && target) seen(*target);
                             });
}

}  // namespace pontil

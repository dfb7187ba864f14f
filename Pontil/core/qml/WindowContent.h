#pragma once

#include <QString>
#include <QUrl>
#include <string>

class QObject;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace pontil {

// A window's content made from a QML document with one object bound to its
// `property`, placed in `window`. When the document cannot be made, logs
// "cannot make <what>: <errors>" under `logName` and gives null, leaving the
// clean-up of the window to the caller.
QQuickItem* makeWindowContent(QQmlEngine& engine, QQuickWindow& window, const char* document,
                              const QUrl& url, const QString& property, QObject* object,
                              const std::string& logName, const std::string& what);

}  // namespace pontil

#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>
#include <string>
#include <string_view>

class QObject;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class QWindow;

namespace pontil {

class Defaults;

// A window's content made from a QML document with one object bound to its
// `property`, placed in `window`. When the document cannot be made, logs
// "cannot make <what>: <errors>" under `logName` and gives null, leaving the
// clean-up of the window to the caller.
QQuickItem* makeWindowContent(QQmlEngine& engine, QQuickWindow& window, const char* document,
                              const QUrl& url, const QString& property, QObject* object,
                              const std::string& logName, const std::string& what);

// Runs `seen` with `window` each time an input guard (Pontil.Ui's
// InputGuard) directly in `guarded` opens: the user has had the time to
// see what it shows.
void whenGuardOpens(QQuickItem& guarded, QWindow& window, std::function<void(QWindow&)> seen);

// Where a window first shows: the place kept under `key` in `defaults`
// ("x y width height"), else `size` centred in the primary screen's free
// area.
QRect keptWindowPlace(const Defaults* defaults, std::string_view key, QSize size);
// Keeps `place` under `key` for the window's next first showing.
void keepWindowPlace(Defaults* defaults, std::string_view key, const QRect& place);

}  // namespace pontil

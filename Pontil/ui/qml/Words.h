#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QStringList>

namespace pontil {

// A shortcut's key caps as the desktop names them (DesktopWords), for the
// views. Main thread only.
class Words : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    using QObject::QObject;

    Q_INVOKABLE QStringList keyCaps(const QString& symbol) const;
};

}  // namespace pontil

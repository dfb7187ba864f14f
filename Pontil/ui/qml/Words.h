#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QStringList>

namespace pontil {

// The desktop's words (DesktopWords) for texts written in QML:
// `Words.say("Show in Finder")`, and a shortcut's key caps. Main thread
// only.
class Words : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

  public:
    using QObject::QObject;

    Q_INVOKABLE QString say(const QString& text) const;
    Q_INVOKABLE QStringList keyCaps(const QString& symbol) const;
};

}  // namespace pontil

#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

namespace pontil {

// What a row of signal bars shows, for QML: set the signal's `strength` and
// its `generation` ("4G", empty when the network is not known); read how many
// bars are lit and the accessible label. Main thread only.
class SignalBarsState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int strength READ strength WRITE setStrength NOTIFY changed)
    Q_PROPERTY(QString generation READ generation WRITE setGeneration NOTIFY changed)
    Q_PROPERTY(int litCount READ litCount NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)

  public:
    using QObject::QObject;

    int strength() const { return strength_; }
    void setStrength(int strength);
    QString generation() const { return generation_; }
    void setGeneration(const QString& generation);
    int litCount() const;
    QString label() const;

  signals:
    void changed();

  private:
    int strength_ = 0;
    QString generation_;
};

}  // namespace pontil

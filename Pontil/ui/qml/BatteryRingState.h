#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

namespace pontil {

// What a battery ring shows, for QML: set `charge` (a number of percent, or
// nothing when unknown) and `isCharging`; read the fill, the level ("ok" or
// "warn"), the text in the middle and the accessible label. Main thread only.
class BatteryRingState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant charge READ charge WRITE setCharge NOTIFY changed)
    Q_PROPERTY(bool isCharging READ isCharging WRITE setIsCharging NOTIFY changed)
    Q_PROPERTY(qreal fraction READ fraction NOTIFY changed)
    Q_PROPERTY(QString level READ level NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)

  public:
    using QObject::QObject;

    QVariant charge() const { return charge_; }
    void setCharge(const QVariant& charge);
    bool isCharging() const { return isCharging_; }
    void setIsCharging(bool charging);
    qreal fraction() const;
    QString level() const;
    QString text() const;
    QString label() const;

  signals:
    void changed();

  private:
    std::optional<int64_t> known() const;

    QVariant charge_;
    bool isCharging_ = false;
};

}  // namespace pontil

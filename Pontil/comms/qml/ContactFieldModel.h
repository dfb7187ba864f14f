#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include "MessagesBridge.h"
#include "Pontil/comms/ContactField.h"

namespace pontil {

// One sheet's number field over the messages bridge's address book: the
// number as typed or picked, the picked name and the suggestions, from
// ContactField. Made with the sheet, so it starts empty. Main thread only.
class ContactFieldModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(pontil::MessagesBridge* bridge READ bridge WRITE setBridge NOTIFY changed)
    Q_PROPERTY(QString number READ number WRITE setNumber NOTIFY changed)
    // The picked contact's name, empty when none.
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
    // {key, name, number} each.
    Q_PROPERTY(QVariantList suggestions READ suggestions NOTIFY changed)

  public:
    explicit ContactFieldModel(QObject* parent = nullptr);

    MessagesBridge* bridge() const { return bridge_; }
    void setBridge(MessagesBridge* bridge);
    QString number() const { return QString::fromStdString(field_.number()); }
    void setNumber(const QString& number);
    QString name() const { return QString::fromStdString(field_.name().value_or("")); }
    QString placeholder() const { return QString::fromStdString(field_.placeholder()); }
    QVariantList suggestions() const;

    Q_INVOKABLE void pick(int index);

  Q_SIGNALS:
    void changed();

  private:
    void takeContacts();

    QPointer<MessagesBridge> bridge_;
    ContactField field_;
};

}  // namespace pontil

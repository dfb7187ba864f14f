#include "ContactFieldModel.h"

#include "MessagesBridge.h"

namespace pontil {

ContactFieldModel::ContactFieldModel(QObject* parent) : QObject(parent) {}

void ContactFieldModel::setBridge(MessagesBridge* bridge) {
    if (bridge == bridge_) return;
    if (bridge_) disconnect(bridge_, nullptr, this, nullptr);
    bridge_ = bridge;
    if (bridge_) connect(bridge_, &MessagesBridge::changed, this, &ContactFieldModel::takeContacts);
    takeContacts();
}

void ContactFieldModel::takeContacts() {
    field_.setContacts(bridge_ ? bridge_->contacts() : std::vector<PhoneContact>{});
    Q_EMIT changed();
}

void ContactFieldModel::setNumber(const QString& number) {
    if (number.toStdString() == field_.number()) return;
    field_.setNumber(number.toStdString());
    Q_EMIT changed();
}

QVariantList ContactFieldModel::suggestions() const {
    QVariantList list;
    for (const auto& s : field_.suggestions())
        list.push_back(QVariantMap{{"key", QString::fromStdString(s.id())},
                                   {"name", QString::fromStdString(s.name)},
                                   {"number", QString::fromStdString(s.number)}});
    return list;
}

void ContactFieldModel::pick(int index) {
    const auto all = field_.suggestions();
    if (index < 0 || size_t(index) >= all.size()) return;
    field_.pick(all[size_t(index)]);
    Q_EMIT changed();
}

}  // namespace pontil

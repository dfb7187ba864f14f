#include "MessageRows.h"

#include <QStringList>

namespace pontil {

namespace {

QString keyOf(const QVariantMap& row) {
    return row.value(QStringLiteral("key")).toString();
}

}  // namespace

int MessageRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant MessageRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const auto& row = rows_[index.row()];
    if (role == rowRole) return row;
    if (role == keyRole) return keyOf(row);
    return {};
}

QHash<int, QByteArray> MessageRows::roleNames() const {
    return {{rowRole, "row"}, {keyRole, "key"}};
}

void MessageRows::update(QList<QVariantMap> rows) {
    const qsizetype oldSize = rows_.size(), newSize = rows.size();
    // Rows kept at the head and at the tail, matched by key.
    qsizetype head = 0;
    while (head < oldSize && head < newSize && keyOf(rows_[head]) == keyOf(rows[head])) ++head;
    qsizetype tail = 0;
    while (tail < oldSize - head && tail < newSize - head &&
           keyOf(rows_[oldSize - 1 - tail]) == keyOf(rows[newSize - 1 - tail]))
        ++tail;
    // Kept rows whose content changed.
    QList<int> changed;
    for (qsizetype i = 0; i < head; ++i)
        if (rows_[i] != rows[i]) changed.push_back(int(i));
    for (qsizetype i = 0; i < tail; ++i)
        if (rows_[oldSize - 1 - i] != rows[newSize - 1 - i])
            changed.push_back(int(newSize - 1 - i));

    if (oldSize - head - tail > 0) {
        beginRemoveRows({}, int(head), int(oldSize - tail - 1));
        rows_.remove(head, oldSize - head - tail);
        endRemoveRows();
    }
    if (newSize - head - tail > 0) {
        beginInsertRows({}, int(head), int(newSize - tail - 1));
        for (qsizetype i = head; i < newSize - tail; ++i) rows_.insert(i, rows[i]);
        endInsertRows();
    }
    rows_ = std::move(rows);
    for (int i : changed) Q_EMIT dataChanged(index(i), index(i), {rowRole});
}

QString MessageRows::order() const {
    QStringList keys;
    keys.reserve(rows_.size());
    for (const auto& row : rows_) keys.push_back(keyOf(row));
    return keys.join(QLatin1Char('\n'));
}

}  // namespace pontil

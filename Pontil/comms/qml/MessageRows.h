#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>

namespace pontil {

// A list of rows for a ListView, each a map with a unique "key". An update
// keeps the rows at both ends that did not change, so a new message, an
// earlier page or a changed row rebuilds only what changed and the
// delegates on screen stay. Main thread only.
class MessageRows : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role { rowRole = Qt::UserRole + 1, keyRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void update(QList<QVariantMap> rows);
    const QList<QVariantMap>& rows() const { return rows_; }
    // The rows' keys top to bottom, one a line: it changes when a row
    // comes, goes or moves, not when one's content changes.
    QString order() const;

  private:
    QList<QVariantMap> rows_;
};

}  // namespace pontil

#pragma once
// Finding items in a Qt Quick scene and keeping renders for review, shared by
// the tests of QML views.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QString>

namespace pontil::test {

// The first item under `item` (itself included) whose objectName is `name`,
// through the visual tree: a Repeater's items are not its QObject children.
inline QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* c : item->childItems())
        if (QQuickItem* found = findItem(c, name)) return found;
    return nullptr;
}

// Writes `image` as NAME.png into the folder PONTIL_REVIEW_DIR names, for
// review by eye; nothing without it.
inline void keepForReview(const QImage& image, const QString& name) {
    const QByteArray dir = qgetenv("PONTIL_REVIEW_DIR");
    if (dir.isEmpty()) return;
    EXPECT_TRUE(image.save(QDir(QString::fromUtf8(dir)).filePath(name + QStringLiteral(".png"))))
        << name.toStdString();
}

}  // namespace pontil::test

#pragma once
// Finding items in a Qt Quick scene and keeping renders for review, shared by
// the tests of QML views.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>
#include <optional>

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

// Rests the pointer on `item` (at `local`, its middle by default; a move into
// its window), then waits, with a generous deadline, for the tooltip it
// holds (a HoverTip's "hoverTip") to show; returns that tooltip, or null
// when it never showed.
inline QObject* hoverUntilTooltip(QQuickItem* item, std::optional<QPointF> local = std::nullopt,
                                  int deadlineMs = 10000) {
    QQuickWindow* window = item->window();
    const QPoint at =
        item->mapToScene(local.value_or(QPointF(item->width() / 2, item->height() / 2))).toPoint();
    // From outside first, so the pointer enters.
    QTest::mouseMove(window, QPoint(window->width() - 1, window->height() - 1));
    QTest::mouseMove(window, at);
    QObject* tip = item->findChild<QObject*>(QStringLiteral("hoverTip"));
    if (!tip) return nullptr;
    return QTest::qWaitFor([&] { return tip->property("visible").toBool(); }, deadlineMs) ? tip
                                                                                          : nullptr;
}

}  // namespace pontil::test

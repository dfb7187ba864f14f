#pragma once
// Finding items in a Qt Quick scene and keeping renders for review, shared by
// the tests of QML views.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Pontil/ui/Lucide.h"
#include "Pontil/ui/review/OffscreenScene.h"

namespace pontil::test {

// The first item under `item` (itself included) whose objectName is `name`,
// through the visual tree: a Repeater's items are not its QObject children.
inline QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* c : item->childItems())
        if (QQuickItem* found = findItem(c, name)) return found;
    return nullptr;
}

// Gives `window` the keyboard as a person's click into it would; false
// where the platform cannot activate windows (the caller skips).
inline bool activateForKeys(QQuickWindow* window) {
    window->requestActivate();
    return QTest::qWaitForWindowActive(window, 10000);
}

// The object name of the item holding the keyboard's focus, else empty.
inline QString focusedName(QQuickWindow* window) {
    return window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString();
}

// Presses Tab (or Shift+Tab for `Qt::Key_Backtab`) until the item named
// `name` holds the focus, `most` presses at the most.
inline bool tabTo(QQuickWindow* window, const QString& name, Qt::Key way = Qt::Key_Tab,
                  int most = 30) {
    for (int i = 0; i < most && focusedName(window) != name; ++i)
        QTest::keyClick(window, way, way == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    return focusedName(window) == name;
}

// Whether a keyboard's focus ring (Pontil.Ui's FocusRing) shows on `item`
// or inside it, as a list's ring shows on its current row.
inline bool focusRingShown(QQuickItem* item) {
    if (!item || !item->isVisible()) return false;
    if (item->objectName() == QLatin1String("focusRing")) return true;
    for (QQuickItem* child : item->childItems())
        if (focusRingShown(child)) return true;
    return false;
}

// The name a screen reader reads for `item`.
inline QString spokenName(QQuickItem* item) {
    QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return face ? face->text(QAccessible::Name) : QString();
}

// What a screen reader meets under `face` and cannot say, as lines "ROLE
// 'NAME' (objectName) in PARENT": a button, slider, progress bar, check box,
// radio button or heading without a name, and anything named after an icon's
// file name ("volume-2") rather than what it does. Hidden elements are not
// read, so they are not walked.
inline void collectUnnamed(QAccessibleInterface* face, const QString& parent, QStringList& found,
                           int depth = 0) {
    if (!face || !face->isValid() || depth > 60) return;
    const QAccessible::State state = face->state();
    if (state.invisible) return;
    const QString name = face->text(QAccessible::Name);
    const QAccessible::Role role = face->role();
    QObject* object = face->object();
    const bool control = role == QAccessible::Button || role == QAccessible::Slider ||
                         role == QAccessible::ProgressBar || role == QAccessible::CheckBox ||
                         role == QAccessible::RadioButton || role == QAccessible::Heading;
    const QString roleName = role == QAccessible::Button        ? QStringLiteral("button")
                             : role == QAccessible::Slider      ? QStringLiteral("slider")
                             : role == QAccessible::ProgressBar ? QStringLiteral("progress bar")
                             : role == QAccessible::Graphic     ? QStringLiteral("graphic")
                             : role == QAccessible::Heading     ? QStringLiteral("heading")
                                                                : QString::number(role, 16);
    const QString label =
        roleName + " '" + name + "' (" + (object ? object->objectName() : QString()) + ")";
    if (control && name.trimmed().isEmpty())
        found << "unnamed " + label + " in " + parent;
    else if (!name.isEmpty() && Lucide::fromRawValue(name.toStdString()))
        found << "icon file name " + label + " in " + parent;
    const QString here = name.isEmpty() && object ? object->objectName() : name;
    for (int i = 0; i < face->childCount(); ++i)
        collectUnnamed(face->child(i), here.isEmpty() ? parent : here, found, depth + 1);
}

// Every fault collectUnnamed finds in `window`'s accessibility tree as a
// screen reader would walk it: accessibility switched on as a reader's
// presence switches it on (the controls give their names only then), and
// back off after, so the tests that follow run as they would alone.
inline QStringList unnamedControls(QQuickWindow* window) {
    const bool wasActive = QAccessible::isActive();
    QAccessible::setActive(true);
    QCoreApplication::processEvents();
    QStringList found;
    collectUnnamed(QAccessible::queryAccessibleInterface(window), window->title(), found);
    QAccessible::setActive(wasActive);
    return found;
}

// Fails the test, naming each, where unnamedControls finds anything in
// `window` in the state `state`.
inline void expectAllNamed(QQuickWindow* window, const QString& state) {
    const QStringList found = unnamedControls(window);
    EXPECT_TRUE(found.isEmpty()) << state.toStdString() << ":\n  "
                                 << found.join("\n  ").toStdString();
}

// Walks one lap of Tab in `window`, from where the focus is until it comes
// round again (at most `most` presses), and checks every stop while it has
// the focus: a name a screen reader reads and, unless it draws its own
// focus (a text field or a slider), a visible focus ring. Gives the stops'
// objectNames.
inline QStringList checkTabLap(QQuickWindow* window, int most = 60) {
    QStringList names;
    std::vector<QQuickItem*> reached;
    for (int i = 0; i < most; ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem* item = window->activeFocusItem();
        if (!item || std::find(reached.begin(), reached.end(), item) != reached.end()) break;
        reached.push_back(item);
        const QString name = item->objectName();
        names << name;
        EXPECT_FALSE(spokenName(item).isEmpty()) << name.toStdString() << " has no spoken name";
        const bool drawsItsOwn = item->inherits("QQuickTextInput") ||
                                 item->inherits("QQuickTextEdit") || item->inherits("QQuickSlider");
        EXPECT_TRUE(drawsItsOwn || focusRingShown(item)) << name.toStdString() << " shows no ring";
    }
    return names;
}

// The middle of `item`, in its window's coordinates.
inline QPoint centreOf(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// A click of `button` on the middle of `item`.
inline void clickItem(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton,
                      Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(item->window(), button, modifiers, centreOf(item));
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

// The PNG bytes of a picture of `size` in one `color`.
inline QByteArray pngOf(QSize size, QColor color) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Makes `scene` a window of QML type `type` from `module`, `width` by
// `height`. Use with ASSERT_NO_FATAL_FAILURE.
inline void showWindow(QQmlEngine& engine, const QByteArray& module, const QByteArray& type,
                       int width, int height, std::unique_ptr<OffscreenScene>& scene) {
    QString error;
    scene = OffscreenScene::fromSource(engine,
                                       "import QtQuick\nimport " + module + "\n" + type +
                                           " { width: " + QByteArray::number(width) +
                                           "; height: " + QByteArray::number(height) + " }",
                                       &error);
    ASSERT_TRUE(scene) << error.toStdString();
}

// Makes `scene` a panel card of QML type `type` from `module`, 332 wide,
// for the device `deviceId`, over the bridge the engine's context holds as
// "cardBridge". Use with ASSERT_NO_FATAL_FAILURE.
inline void showCard(QQmlEngine& engine, const QByteArray& module, const QByteArray& type,
                     const std::string& deviceId, std::unique_ptr<OffscreenScene>& scene) {
    QString error;
    scene = OffscreenScene::fromSource(
        engine,
        "import QtQuick\nimport " + module + "\n" + type +
            " { bridge: cardBridge; width: 332; element: ({deviceId: \"" +
            QByteArray::fromStdString(deviceId) + "\"}) }",
        &error);
    ASSERT_TRUE(scene) << error.toStdString();
}

}  // namespace pontil::test

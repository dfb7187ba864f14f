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
#include <QHash>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <functional>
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

// Waits until every input guard (Pontil.Ui's InputGuard, named
// "inputGuard") under `item` guarding something visible lets clicks and keys
// through, as they do once the user has seen what they guard; false when one
// stays closed.
inline bool guardsOpen(QQuickItem* item, int timeoutMs = 20000) {
    std::function<bool(QQuickItem*)> open = [&open](QQuickItem* at) {
        if (at->objectName() == QLatin1String("inputGuard") && at->parentItem() &&
            at->parentItem()->isVisible() && !at->property("open").toBool())
            return false;
        for (QQuickItem* child : at->childItems())
            if (!open(child)) return false;
        return true;
    };
    return QTest::qWaitFor([&] { return open(item); }, timeoutMs);
}

// Gives `window` the keyboard as a person's click into it would; false
// where the platform cannot activate windows (the caller skips).
inline bool activateForKeys(QQuickWindow* window) {
    window->requestActivate();
    return QTest::qWaitForWindowActive(window, 10000);
}

// Turns the user to `window` as a person does once they have seen what it
// shows: away to another window and back, so it is activated anew (a
// prompt's keys wait for that); false where the platform cannot activate
// windows.
inline bool turnTo(QQuickWindow* window) {
    QWindow other;
    other.resize(10, 10);
    other.show();
    other.requestActivate();
    if (!QTest::qWaitForWindowActive(&other, 10000)) return false;
    return activateForKeys(window);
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

// What a screen reader reads of one element: its role, its state and its
// texts.
struct ReaderView {
    QAccessible::Role role = QAccessible::NoRole;
    QAccessible::State state;
    std::string name;
    std::string description;
};

// What a screen reader reads of `item` now, read with accessibility switched
// on as a reader's presence switches it on (a control brings its state up
// to date then) and back off after. An item that is no element of its own
// reads as nothing.
inline ReaderView readerView(QQuickItem* item) {
    const bool wasActive = QAccessible::isActive();
    QAccessible::setActive(true);
    QCoreApplication::processEvents();
    ReaderView view;
    if (QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr) {
        view = {face->role(), face->state(), face->text(QAccessible::Name).toStdString(),
                face->text(QAccessible::Description).toStdString()};
    }
    QAccessible::setActive(wasActive);
    return view;
}

// Presses `item` as a screen reader does, by its accessible press action,
// with accessibility switched on as a reader's presence switches it on;
// false when the item offers no such action.
inline bool readerPress(QQuickItem* item) {
    const bool wasActive = QAccessible::isActive();
    QAccessible::setActive(true);
    QCoreApplication::processEvents();
    bool pressed = false;
    if (QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr)
        if (QAccessibleActionInterface* actions = face->actionInterface();
            actions && actions->actionNames().contains(QAccessibleActionInterface::pressAction())) {
            actions->doAction(QAccessibleActionInterface::pressAction());
            pressed = true;
        }
    QCoreApplication::processEvents();
    QAccessible::setActive(wasActive);
    return pressed;
}

// How a screen reader calls a role, for the lines below.
inline QString readerRoleName(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Button:
            return QStringLiteral("button");
        case QAccessible::CheckBox:
            return QStringLiteral("check box");
        case QAccessible::RadioButton:
            return QStringLiteral("radio button");
        case QAccessible::PageTab:
            return QStringLiteral("tab");
        case QAccessible::MenuItem:
            return QStringLiteral("menu item");
        case QAccessible::List:
            return QStringLiteral("list");
        case QAccessible::ListItem:
            return QStringLiteral("list item");
        case QAccessible::Slider:
            return QStringLiteral("slider");
        case QAccessible::ProgressBar:
            return QStringLiteral("progress bar");
        case QAccessible::Graphic:
            return QStringLiteral("graphic");
        case QAccessible::Heading:
            return QStringLiteral("heading");
        case QAccessible::StaticText:
            return QStringLiteral("text");
        case QAccessible::Grouping:
            return QStringLiteral("group");
        case QAccessible::Dialog:
            return QStringLiteral("dialog");
        case QAccessible::AlertMessage:
            return QStringLiteral("alert");
        default:
            return QString::number(role, 16);
    }
}

// The role each item's QML gives it (Accessible.role), by item. Read before
// a reader's presence switches accessibility on, since Qt's buttons then
// call themselves buttons whatever role they were given.
inline void collectDeclaredRoles(QQuickItem* item, QHash<const QObject*, int>& roles) {
    for (QObject* child : item->children())
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            if (const int role = child->property("role").toInt()) roles.insert(item, role);
    for (QQuickItem* child : item->childItems()) collectDeclaredRoles(child, roles);
}

// Whether the keyboard's ring (Pontil.Ui's FocusRing) shows on `item` as an
// element of its own: in it, or in a descendant that is no element itself.
inline bool ringShownOnElement(QQuickItem* item, bool element = true) {
    if (!item->isVisible()) return false;
    if (item->objectName() == QLatin1String("focusRing")) return true;
    if (!element && QAccessible::queryAccessibleInterface(item)) return false;
    for (QQuickItem* child : item->childItems())
        if (ringShownOnElement(child, false)) return true;
    return false;
}

// What a screen reader meets under `face` and cannot say, or says wrong, as
// lines "ROLE 'NAME' (objectName) in PARENT: FAULT":
// - a button, slider, progress bar, check box, radio button or heading
//   without a name, or a name that is an icon's file name ("volume-2")
//   rather than what it does;
// - a role that is not the one its QML gives it (a switch or a choice read
//   as a push button);
// - a check box or radio button that is not checkable, or anything checked
//   that is not, so its state is never read;
// - the keyboard's ring shown on an element that is not focused, so the
//   reader stays where the keys no longer are.
// Hidden elements are not read, so they are not walked.
inline void collectUnnamed(QAccessibleInterface* face, const QString& parent,
                           const QHash<const QObject*, int>& declared, QStringList& found,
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
    const QString label = readerRoleName(role) + " '" + name + "' (" +
                          (object ? object->objectName() : QString()) + ") in " + parent + ": ";
    if (control && name.trimmed().isEmpty())
        found << label + "no name";
    else if (!name.isEmpty() && Lucide::fromRawValue(name.toStdString()))
        found << label + "named after an icon's file name";
    const auto given = declared.constFind(object);
    if (given != declared.constEnd() && *given != role)
        found << label + "its QML makes it a " + readerRoleName(QAccessible::Role(*given));
    if ((role == QAccessible::CheckBox || role == QAccessible::RadioButton) && !state.checkable)
        found << label + "not checkable";
    else if (state.checked && !state.checkable)
        found << label + "checked but not checkable";
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item && !state.focused && ringShownOnElement(item))
        found << label + "the focus ring shows on it, but it is not focused";
    const QString here = name.isEmpty() && object ? object->objectName() : name;
    for (int i = 0; i < face->childCount(); ++i)
        collectUnnamed(face->child(i), here.isEmpty() ? parent : here, declared, found, depth + 1);
}

// Every fault collectUnnamed finds in `window`'s accessibility tree as a
// screen reader would walk it: accessibility switched on as a reader's
// presence switches it on (the controls give their names only then), and
// back off after, so the tests that follow run as they would alone.
inline QStringList unnamedControls(QQuickWindow* window) {
    QHash<const QObject*, int> declared;
    collectDeclaredRoles(window->contentItem(), declared);
    const bool wasActive = QAccessible::isActive();
    QAccessible::setActive(true);
    QCoreApplication::processEvents();
    QStringList found;
    collectUnnamed(QAccessible::queryAccessibleInterface(window), window->title(), declared, found);
    QAccessible::setActive(wasActive);
    return found;
}

// The texts shown under `root` that a screen reader never gets: no element
// of the window reads them in its name or description (letter case aside,
// as a title drawn in capitals reads as written). Hidden texts are not
// shown, so they are not listed.
inline QStringList unreadTexts(QQuickItem* root) {
    QStringList said;
    const std::function<void(QAccessibleInterface*)> gather = [&](QAccessibleInterface* face) {
        if (!face || !face->isValid() || face->state().invisible) return;
        said << face->text(QAccessible::Name) << face->text(QAccessible::Description);
        for (int i = 0; i < face->childCount(); ++i) gather(face->child(i));
    };
    const bool wasActive = QAccessible::isActive();
    QAccessible::setActive(true);
    QCoreApplication::processEvents();
    gather(QAccessible::queryAccessibleInterface(root->window()));
    QAccessible::setActive(wasActive);
    const QString all = said.join('\n');
    QStringList unread;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item->isVisible() || qFuzzyIsNull(item->opacity())) return;
        const QString text = item->inherits("QQuickText") ? item->property("text").toString() : "";
        if (!text.trimmed().isEmpty() && !all.contains(text.trimmed(), Qt::CaseInsensitive))
            unread << "'" + text.trimmed() + "' (" + item->objectName() + ")";
        for (QQuickItem* child : item->childItems()) walk(child);
    };
    walk(root);
    return unread;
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

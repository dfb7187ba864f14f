// The find alert's window offscreen, answered from the keyboard: its one
// button is the default, Tab reaches it with a ring and a spoken name,
// Space or Return presses it, Escape closes the alert; each answers once.
// A screen reader meets the alert itself first, with its title and message.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <utility>
#include <vector>

#include "Pontil/services/qml/QuickFindAlert.h"
#include "Pontil/ui/qml/UiModule.h"
#include "tests/support/Needs.h"
#include "tests/support/QuickItems.h"

namespace pontil {
namespace {

TEST(FindAlertKeys, EachKeyAnswersTheAlertOnce) {
    using Keys = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;
    const auto tab = std::pair{Qt::Key_Tab, Qt::KeyboardModifiers{}};
    auto key = [](Qt::Key k) { return std::pair{k, Qt::KeyboardModifiers{}}; };
    struct Case {
        const char* name;
        Keys keys;
        bool onButton;  // the button has the focus before the last key
    } cases[] = {
        {"Return", {key(Qt::Key_Return)}, false},
        {"Enter", {key(Qt::Key_Enter)}, false},
        {"Escape", {key(Qt::Key_Escape)}, false},
        {"Tab, Space", {tab, key(Qt::Key_Space)}, true},
        {"Tab, Return", {tab, key(Qt::Key_Return)}, true},
    };
    QQmlEngine engine;
    UiModule::prepare(engine);
    QuickFindAlert alert(engine);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int answers = 0;
        alert.show(FindAlert::texts("Pixel"), [&] { ++answers; });
        QQuickWindow* w = alert.window();
        ASSERT_TRUE(w);
        if (!QTest::qWaitForWindowActive(w, 10000))
            PONTIL_SKIP() << "the offscreen platform does not activate windows";
        ASSERT_TRUE(test::guardsOpen(w->contentItem()));
        test::expectAllNamed(w, "find alert");
        QQuickItem* content = test::findItem(w->contentItem(), QStringLiteral("findAlert"));
        ASSERT_TRUE(content);
        const test::ReaderView read = test::readerView(content);
        EXPECT_EQ(read.role, QAccessible::AlertMessage);
        EXPECT_TRUE(read.state.focused);
        EXPECT_EQ(read.name, "Here I am");
        EXPECT_EQ(read.description, "Pixel is looking for this computer.");
        EXPECT_EQ(test::unreadTexts(content).join(", ").toStdString(), "");
        // A letter answers nothing.
        QTest::keyClick(w, Qt::Key_A);
        for (size_t i = 0; i + 1 < c.keys.size(); ++i)
            QTest::keyClick(w, c.keys[i].first, c.keys[i].second);
        if (c.onButton) {
            QQuickItem* focused = w->activeFocusItem();
            ASSERT_TRUE(focused);
            EXPECT_EQ(focused->objectName(), "findAlertButton");
            EXPECT_TRUE(test::focusRingShown(focused));
            EXPECT_EQ(test::spokenName(focused), "Found it");
        }
        EXPECT_EQ(answers, 0);
        QTest::keyClick(w, c.keys.back().first, c.keys.back().second);
        QCoreApplication::processEvents();
        EXPECT_EQ(answers, 1);
        EXPECT_FALSE(w->isVisible());
    }
}

// The alert takes the keyboard as it shows, but a key typed before the user
// has seen it (meant for the window the user was typing in) answers nothing;
// once seen, Return answers. The guard is held shut, then let go, so the
// machine's pace decides nothing.
TEST(FindAlertKeys, AKeyTypedBeforeTheAlertIsSeenAnswersNothing) {
    QQmlEngine engine;
    UiModule::prepare(engine);
    QuickFindAlert alert(engine);
    int answers = 0;
    alert.show(FindAlert::texts("Pixel"), [&] { ++answers; });
    QQuickWindow* w = alert.window();
    ASSERT_TRUE(w);
    if (!QTest::qWaitForWindowActive(w, 10000))
        PONTIL_SKIP() << "the offscreen platform does not activate windows";
    QQuickItem* guard = test::findItem(w->contentItem(), QStringLiteral("inputGuard"));
    ASSERT_TRUE(guard);
    guard->setProperty("interval", 3600 * 1000);
    QMetaObject::invokeMethod(guard, "restart");
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) QTest::keyClick(w, key);
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 0);
    EXPECT_TRUE(w->isVisible());

    guard->setProperty("interval", 0);
    QMetaObject::invokeMethod(guard, "restart");
    ASSERT_TRUE(test::guardsOpen(w->contentItem()));
    QTest::keyClick(w, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(w->isVisible());
}

}  // namespace
}  // namespace pontil

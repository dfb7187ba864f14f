// The screen windows' guard, by the moment a press was made: a click made in
// the window's first moment on screen is dropped even when a loaded program
// reads it after the guard's time is up.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>
#include <QWindow>
#include <memory>

#include "Pontil/screen/qml/ScreenWindowGuard.h"
#include "Pontil/ui/qml/PressTime.h"

namespace pontil {
namespace {

std::unique_ptr<QMouseEvent> press(QEvent::Type type, qint64 made) {
    const QPointF at(40, 40);
    auto event = std::make_unique<QMouseEvent>(
        type, at, at, at, Qt::LeftButton,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    event->setTimestamp(ulong(made));
    return event;
}

TEST(ScreenWindowGuard, APressIsJudgedByWhenItWasMade) {
    QWindow window;
    ScreenWindowGuard guard;
    guard.start(window, false);
    const qint64 shown = monotonicNow();
    QTest::qWait(ScreenWindowGuard::kInterval + 100);
    ASSERT_TRUE(guard.open());
    struct Case {
        const char* name;
        qint64 made;
        bool dropped;
    } cases[] = {
        {"made as the window appeared", shown + 100, true},
        {"made once the time was up", monotonicNow(), false},
        // Not stamped by a window system on this machine's clock: judged as
        // it is read.
        {"unstamped", 0, false},
        {"stamped by another clock", shown + 3'000'000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto down = press(QEvent::MouseButtonPress, c.made);
        auto up = press(QEvent::MouseButtonRelease, c.made + 80);
        EXPECT_EQ(guard.drops(*down), c.dropped);
        EXPECT_EQ(guard.drops(*up), c.dropped) << "the release goes with its press";
    }
}

}  // namespace
}  // namespace pontil

// The request window's Qt host, offscreen: what it shows, how it closes and
// where its answers go, with the controller deciding as in the program.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include "Pontil/core/RequestWindowController.h"
#include "Pontil/core/qml/QuickRequestWindow.h"
#include "Pontil/ui/qml/PressTime.h"
#include "Pontil/ui/qml/UiModule.h"
#include "tests/support/Needs.h"
#include "tests/support/QuickItems.h"

Q_IMPORT_QML_PLUGIN(Pontil_UiPlugin)

namespace pontil {
namespace {

// A source with one device and one ask; it records the answers.
class RequestWindowQuick : public testing::Test {
  protected:
    RequestWindowQuick() {
        QuickRequestWindow::Source source;
        source.alive = [this] { return alive; };
        source.prompt = [](const Request& r) -> std::optional<QuickRequestWindow::Prompt> {
            if (r == pairing)
                return QuickRequestWindow::Prompt{
                    "phone", "Ada's Phone",
                    QuickRequestWindow::Pairing{"Pair with Ada's Phone?",
                                                "Same code on your phone?", "1234 ABCD", false},
                    std::nullopt, "desktop"};
            if (r == drop) {
                PontDropAsk ask;
                ask.offer.id = "offer-1";
                ask.offer.items = {{"a.txt", 10}, {"b.txt", 10}, {"c.txt", 10}};
                ask.deviceName = "Work Laptop";
                return QuickRequestWindow::Prompt{"laptop", "Work Laptop", std::nullopt,
                                                  PontDropPromptLook::of(ask)};
            }
            return std::nullopt;
        };
        source.answer = [this](const Request& r, bool accepted) {
            answers.push_back({r, accepted});
        };
        UiModule::prepare(engine);
        host =
            std::make_shared<QuickRequestWindow>(engine, source, [this](QWindow&) { ++decorated; });
        controller = RequestWindowController::create(host);
    }

    QQuickItem* item(const char* name) {
        QQuickItem* found = test::findItem(host->window()->contentItem(), QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // One of the window's two prompts: "prompt" (pairing) or "dropPrompt".
    QQuickItem* prompt(const char* which) {
        QQuickItem* content = host->window()->contentItem()->childItems().front();
        return content->property(which).value<QQuickItem*>();
    }
    QString text(const char* which, const char* name) {
        QQuickItem* found = test::findItem(prompt(which), QLatin1String(name));
        return found ? found->property("text").toString() : QStringLiteral("(none)");
    }
    void click(const char* which, const char* button) {
        QQuickItem* b = test::findItem(prompt(which), QLatin1String(button));
        ASSERT_TRUE(b);
        // As the user would, once the prompt has been on screen a moment.
        ASSERT_TRUE(test::guardsOpen(host->window()->contentItem()));
        const QPointF centre = b->mapToScene({b->width() / 2, b->height() / 2});
        QTest::mouseClick(host->window(), Qt::LeftButton, {}, centre.toPoint());
    }

    static inline const Request pairing = Request::pairing("phone-1");
    static inline const Request drop = Request::pontDrop("offer-1");
    QQmlEngine engine;
    bool alive = true;
    int decorated = 0;
    std::vector<std::pair<Request, bool>> answers;
    std::shared_ptr<QuickRequestWindow> host;
    std::shared_ptr<RequestWindowController> controller;
};

TEST_F(RequestWindowQuick, FloatsFramelessInFrontWithoutTakingTheKeyboard) {
    controller->update({pairing});
    QQuickWindow* window = host->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(host->visible());
    EXPECT_EQ(window->title(), "Pair");
    for (Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint})
        EXPECT_TRUE(window->flags().testFlag(flag)) << flag;
    // Activation is the user's click; focus is never asked for on show, and
    // the window takes none until it has been seen.
    EXPECT_TRUE(window->property("_q_showWithoutActivating").toBool());
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    ASSERT_TRUE(test::guardsOpen(window->contentItem()));
    EXPECT_FALSE(window->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(window->width(), 340);
    EXPECT_GT(window->height(), 30 + 24);
    EXPECT_GE(decorated, 1);  // the desktop's hints go with every show
    // The pairing prompt: title, hint, the code in 4 + 4 boxes read out as
    // one label, this computer drawn as the desktop it is, and the answers.
    EXPECT_TRUE(prompt("prompt")->isVisible());
    EXPECT_FALSE(prompt("dropPrompt")->isVisible());
    EXPECT_EQ(text("prompt", "title"), "Pair with Ada's Phone?");
    EXPECT_EQ(text("prompt", "hint"), "Same code on your phone?");
    QList<QQuickItem*> boxes;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* i) {
        if (i->objectName() == "box" && i->isVisible()) boxes << i;
        for (QQuickItem* c : i->childItems()) walk(c);
    };
    QQuickItem* digits = test::findItem(prompt("prompt"), QStringLiteral("codeDigits"));
    ASSERT_TRUE(digits);
    walk(digits);
    EXPECT_EQ(boxes.size(), 8);
    EXPECT_EQ(digits->property("label").toString(), "Verification code 1234 ABCD");
    EXPECT_TRUE(test::findItem(prompt("prompt"), QStringLiteral("thisDesktop"))->isVisible());
    EXPECT_FALSE(test::findItem(prompt("prompt"), QStringLiteral("thisLaptop"))->isVisible());
    EXPECT_EQ(text("prompt", "notNow"), "Not now");
    EXPECT_EQ(text("prompt", "pair"), "Pair");
    EXPECT_FALSE(test::findItem(prompt("prompt"), QStringLiteral("spinner"))->isVisible());

    // The same window, reused, for the next request.
    controller->update({});
    EXPECT_FALSE(host->visible());
    controller->update({drop});
    EXPECT_EQ(host->window(), window);
    EXPECT_EQ(window->title(), "PontDrop");
    EXPECT_TRUE(prompt("dropPrompt")->isVisible());
    EXPECT_FALSE(prompt("prompt")->isVisible());
    EXPECT_EQ(text("dropPrompt", "title"), "Work Laptop wants to PontDrop");
}

TEST_F(RequestWindowQuick, CloseButtonAndTheDesktopsCloseDismissButTheProgramsDoesNot) {
    controller->update({pairing, drop});
    QQuickItem* close = item("closeButton");
    ASSERT_TRUE(close);
    // The user's click on it.
    const QPointF centre = close->mapToScene({close->width() / 2, close->height() / 2});
    QTest::mouseClick(host->window(), Qt::LeftButton, {}, centre.toPoint());
    EXPECT_FALSE(host->visible());
    EXPECT_EQ(controller->dismissed(), (std::vector<Request>{pairing}));

    controller->update({pairing, drop});
    EXPECT_TRUE(host->visible());
    EXPECT_EQ(host->window()->title(), "PontDrop");
    host->window()->close();  // as the desktop closes it (Alt+F4)
    EXPECT_FALSE(host->visible());
    EXPECT_EQ(controller->dismissed(), (std::vector<Request>{pairing, drop}));

    // Both answered elsewhere, then asked again: shown, and closed by the
    // program without a dismissal.
    controller->update({});
    controller->update({drop});
    EXPECT_TRUE(host->visible());
    controller->update({});
    EXPECT_FALSE(host->visible());
    EXPECT_TRUE(controller->dismissed().empty());
}

TEST_F(RequestWindowQuick, AnswersGoToTheSourceForTheShownRequest) {
    controller->update({drop});
    click("dropPrompt", "decline");
    controller->update({pairing, drop});  // the ask stays shown
    click("dropPrompt", "accept");
    EXPECT_EQ(answers, (std::vector<std::pair<Request, bool>>{{drop, false}, {drop, true}}));
    controller->update({pairing});
    click("prompt", "pair");
    EXPECT_EQ(answers.back(), (std::pair<Request, bool>{pairing, true}));
    click("prompt", "notNow");
    EXPECT_EQ(answers.back(), (std::pair<Request, bool>{pairing, false}));
}

// Once the user activates the window the keyboard answers: Return is
// "Pair", Tab and Shift+Tab walk the buttons with a ring on the focused one,
// Space and Return press it, Escape dismisses.
TEST_F(RequestWindowQuick, KeysAnswerOnceTheUserActivatesTheWindow) {
    using Keys = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;
    const auto tab = std::pair{Qt::Key_Tab, Qt::KeyboardModifiers{}};
    const auto back = std::pair{Qt::Key_Backtab, Qt::KeyboardModifiers{Qt::ShiftModifier}};
    auto key = [](Qt::Key k) { return std::pair{k, Qt::KeyboardModifiers{}}; };
    struct Case {
        const char* name;
        Keys keys;
        const char* focused;  // the focused button before the last key, or ""
        std::optional<bool> answer;
        bool dismissed;
    } cases[] = {
        {"Return", {key(Qt::Key_Return)}, "", true, false},
        {"Enter", {key(Qt::Key_Enter)}, "", true, false},
        {"Tab to close, Space", {tab, key(Qt::Key_Space)}, "closeButton", std::nullopt, true},
        {"Tab to close, Return", {tab, key(Qt::Key_Return)}, "closeButton", std::nullopt, true},
        {"Tab twice, Space", {tab, tab, key(Qt::Key_Space)}, "notNow", false, false},
        {"Tab twice, Return", {tab, tab, key(Qt::Key_Return)}, "notNow", false, false},
        {"Tab three times, Space", {tab, tab, tab, key(Qt::Key_Space)}, "pair", true, false},
        {"Shift+Tab round to Pair, Space", {tab, back, key(Qt::Key_Space)}, "pair", true, false},
        {"Escape", {key(Qt::Key_Escape)}, "", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        controller->update({});
        controller->update({pairing});
        QQuickWindow* window = host->window();
        // The user turns to it once it has been seen.
        ASSERT_TRUE(test::guardsOpen(window->contentItem()));
        if (!test::turnTo(window))
            PONTIL_SKIP() << "the offscreen platform does not activate windows";
        for (size_t i = 0; i + 1 < c.keys.size(); ++i)
            QTest::keyClick(window, c.keys[i].first, c.keys[i].second);
        QQuickItem* focused = window->activeFocusItem();
        ASSERT_TRUE(focused);
        if (*c.focused) {
            EXPECT_EQ(focused->objectName(), c.focused);
            QQuickItem* ring = test::findItem(focused, QStringLiteral("focusRing"));
            ASSERT_TRUE(ring);
            EXPECT_TRUE(ring->isVisible());
        }
        QTest::keyClick(window, c.keys.back().first, c.keys.back().second);
        QCoreApplication::processEvents();
        if (c.answer)
            EXPECT_EQ(answers, (std::vector<std::pair<Request, bool>>{{pairing, *c.answer}}));
        else
            EXPECT_TRUE(answers.empty());
        EXPECT_EQ(!controller->dismissed().empty(), c.dismissed);
        EXPECT_EQ(host->visible(), !c.dismissed);
    }
}

// The model can move to the next request inside the answer, while the
// clicked button's handler is still running.
TEST_F(RequestWindowQuick, AnswerThatBringsTheNextRequestAtOnceIsSafe) {
    host = std::make_shared<QuickRequestWindow>(
        engine,
        QuickRequestWindow::Source{
            [] { return true; },
            [](const Request&) {
                return std::optional<QuickRequestWindow::Prompt>(QuickRequestWindow::Prompt{
                    "phone", "Phone",
                    QuickRequestWindow::Pairing{"Pair with Phone?", "Same code on your phone?",
                                                std::nullopt, false}});
            },
            [this](const Request& r, bool accepted) {
                answers.push_back({r, accepted});
                controller->update({drop});
            }},
        nullptr);
    controller = RequestWindowController::create(host);
    controller->update({pairing, drop});
    click("prompt", "pair");
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->shown(), drop);
    EXPECT_EQ(host->window()->title(), "PontDrop");
    // This source gives every request the pairing prompt.
    click("prompt", "notNow");
    EXPECT_EQ(answers.back(), (std::pair<Request, bool>{drop, false}));
}

// Two devices ask to pair; an answer drops its request and shows the next
// at once, as the model does.
class RequestWindowQueue : public RequestWindowQuick {
  protected:
    RequestWindowQueue() {
        QuickRequestWindow::Source source;
        source.alive = [] { return true; };
        source.prompt = [](const Request& r) -> std::optional<QuickRequestWindow::Prompt> {
            return QuickRequestWindow::Prompt{
                "phone", r.id,
                QuickRequestWindow::Pairing{"Pair with " + r.id + "?", "Same code on your phone?",
                                            "1234 ABCD", false}};
        };
        source.answer = [this](const Request& r, bool accepted) {
            answers.push_back({r, accepted});
            std::erase(pending, r);
            controller->update(pending);
        };
        host = std::make_shared<QuickRequestWindow>(engine, source, nullptr);
        controller = RequestWindowController::create(host);
    }
    QPoint centreOf(const char* button) {
        QQuickItem* b = test::findItem(prompt("prompt"), QLatin1String(button));
        EXPECT_TRUE(b) << button;
        return b ? b->mapToScene({b->width() / 2, b->height() / 2}).toPoint() : QPoint();
    }
    // A click as the window system reads it: stamped with the moment the
    // user made it, in ms of the clock the X server stamps with.
    void clickMadeAt(qint64 made, QPoint at) {
        for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const Qt::MouseButtons held =
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
            QMouseEvent click(type, at, at, host->window()->mapToGlobal(at), Qt::LeftButton, held,
                              Qt::NoModifier);
            click.setTimestamp(ulong(made));
            QCoreApplication::sendEvent(host->window(), &click);
        }
    }
    // A key held down: the presses its repeat sends.
    void repeat(Qt::Key key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(host->window(), &press);
    }

    static inline const Request first = Request::pairing("phone-1");
    static inline const Request second = Request::pairing("phone-2");
    std::vector<Request> pending{first, second};
};

// No click or key answers a request the user has not seen yet: a click
// made as the window maps or shows again, the second click of a double-click
// or a second Return landing on the request that replaced the answered one,
// a held Return's repeat. Once it has been on screen a moment, "Not now"
// answers it.
TEST_F(RequestWindowQueue, NoClickOrKeyAnswersARequestBeforeItHasBeenSeen) {
    using Answers = std::vector<std::pair<Request, bool>>;
    struct Case {
        const char* name;
        bool keys;  // the user turned to the window first
        std::function<void()> act;
        Answers answered;
    } cases[] = {
        {"a click as it maps",
         false,
         [&] { QTest::mouseClick(host->window(), Qt::LeftButton, {}, centreOf("pair")); },
         {}},
        {"a click made as it maps, read once it has been seen",
         false,
         [&] {
             // A loaded program reads the click only after its guard opened.
             const qint64 made = monotonicNow();
             ASSERT_TRUE(test::guardsOpen(host->window()->contentItem()));
             clickMadeAt(made, centreOf("pair"));
         },
         {}},
        {"a click as it shows again",
         false,
         [&] {
             ASSERT_TRUE(test::guardsOpen(host->window()->contentItem()));
             controller->update({});
             controller->update(pending);
             QTest::mouseClick(host->window(), Qt::LeftButton, {}, centreOf("pair"));
         },
         {}},
        {"a double-click on Pair",
         false,
         [&] {
             ASSERT_TRUE(test::guardsOpen(host->window()->contentItem()));
             QTest::mouseDClick(host->window(), Qt::LeftButton, {}, centreOf("pair"));
         },
         {{first, true}}},
        {"Not now, then Return twice",
         true,
         [&] {
             ASSERT_TRUE(test::guardsOpen(host->window()->contentItem()));
             QTest::mouseClick(host->window(), Qt::LeftButton, {}, centreOf("notNow"));
             QTest::keyClick(host->window(), Qt::Key_Return);
             QTest::keyClick(host->window(), Qt::Key_Return);
         },
         {{first, false}}},
        {"Return held",
         true,
         [&] {
             ASSERT_TRUE(test::guardsOpen(host->window()->contentItem()));
             QTest::keyPress(host->window(), Qt::Key_Return);
             repeat(Qt::Key_Return);
             ASSERT_TRUE(test::guardsOpen(host->window()->contentItem()));
             repeat(Qt::Key_Return);
         },
         {{first, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        pending = {first, second};
        controller->update({});
        controller->update(pending);
        // The user turns to the window once it has been seen.
        if (c.keys) {
            ASSERT_TRUE(test::guardsOpen(host->window()->contentItem()));
        }
        if (c.keys && !test::turnTo(host->window()))
            PONTIL_SKIP() << "the offscreen platform does not activate windows";
        c.act();
        QCoreApplication::processEvents();
        EXPECT_EQ(answers, c.answered);
        QTest::keyRelease(host->window(), Qt::Key_Return);
        // Seen, the request in the window takes the user's answer.
        const Request shown = pending.front();
        ASSERT_TRUE(test::guardsOpen(host->window()->contentItem()));
        QTest::mouseClick(host->window(), Qt::LeftButton, {}, centreOf("notNow"));
        ASSERT_FALSE(answers.empty());
        EXPECT_EQ(answers.back(), (std::pair<Request, bool>{shown, false}));
    }
}

TEST_F(RequestWindowQuick, GoneRequestShowsAnEmptyWindowAndAGoneModelNothing) {
    const Request gone = Request::pairing("phone-gone");
    controller->update({gone});
    ASSERT_TRUE(host->visible());
    EXPECT_EQ(host->window()->width(), 340);
    EXPECT_FALSE(prompt("prompt")->isVisible());
    EXPECT_FALSE(prompt("dropPrompt")->isVisible());

    controller->update({});
    alive = false;
    controller->update({pairing});
    EXPECT_FALSE(host->visible());
    EXPECT_FALSE(controller->shown());
}

}  // namespace
}  // namespace pontil

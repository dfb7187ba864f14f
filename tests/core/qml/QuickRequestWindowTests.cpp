// The request window's Qt host, offscreen: what it shows, how it closes and
// where its answers go, with the controller deciding as in the program.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include "Pontil/core/RequestWindowController.h"
#include "Pontil/core/qml/QuickRequestWindow.h"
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
                return QuickRequestWindow::Prompt{"phone", "Ada's Phone", "Pairing code 1234ABCD",
                                                  "Pair", "Reject"};
            if (r == drop)
                return QuickRequestWindow::Prompt{"laptop", "Work Laptop", "3 files", "Accept",
                                                  "Decline"};
            return std::nullopt;
        };
        source.answer = [this](const Request& r, bool accepted) {
            answers.push_back({r, accepted});
        };
        host = std::make_shared<QuickRequestWindow>(source, [this](QWindow&) { ++decorated; });
        controller = RequestWindowController::create(host);
    }

    QQuickItem* item(const char* name) {
        QQuickItem* found = test::findItem(host->window()->contentItem(), QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString promptText(const char* property) {
        return test::findItem(host->window()->contentItem(), QStringLiteral("accept"))
            ->parentItem()
            ->parentItem()
            ->property(property)
            .toString();
    }
    void click(const char* button) {
        QQuickItem* b = item(button);
        ASSERT_TRUE(b);
        const QPointF centre = b->mapToScene({b->width() / 2, b->height() / 2});
        QTest::mouseClick(host->window(), Qt::LeftButton, {}, centre.toPoint());
    }

    static inline const Request pairing = Request::pairing("phone-1");
    static inline const Request drop = Request::pontDrop("offer-1");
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
    // Activation is the user's click; focus is never asked for on show.
    EXPECT_TRUE(window->property("_q_showWithoutActivating").toBool());
    EXPECT_FALSE(window->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(window->width(), 340);
    EXPECT_GT(window->height(), 30 + 24);
    EXPECT_GE(decorated, 1);  // the desktop's hints go with every show
    EXPECT_EQ(promptText("name"), "Ada's Phone");
    EXPECT_EQ(promptText("detail"), "Pairing code 1234ABCD");

    // The same window, reused, for the next request.
    controller->update({});
    EXPECT_FALSE(host->visible());
    controller->update({drop});
    EXPECT_EQ(host->window(), window);
    EXPECT_EQ(window->title(), "PontDrop");
    EXPECT_EQ(promptText("name"), "Work Laptop");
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
    click("decline");
    controller->update({pairing, drop});  // the ask stays shown
    click("accept");
    EXPECT_EQ(answers, (std::vector<std::pair<Request, bool>>{{drop, false}, {drop, true}}));
    controller->update({pairing});
    click("accept");
    EXPECT_EQ(answers.back(), (std::pair<Request, bool>{pairing, true}));
}

// The model can move to the next request inside the answer, while the
// clicked button's handler is still running.
TEST_F(RequestWindowQuick, AnswerThatBringsTheNextRequestAtOnceIsSafe) {
    host = std::make_shared<QuickRequestWindow>(
        QuickRequestWindow::Source{[] { return true; },
                                   [](const Request&) {
                                       return std::optional<QuickRequestWindow::Prompt>(
                                           QuickRequestWindow::Prompt{"phone", "Phone", "", "Pair",
                                                                      "Reject"});
                                   },
                                   [this](const Request& r, bool accepted) {
                                       answers.push_back({r, accepted});
                                       controller->update({drop});
                                   }},
        nullptr);
    controller = RequestWindowController::create(host);
    controller->update({pairing, drop});
    click("accept");
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->shown(), drop);
    EXPECT_EQ(host->window()->title(), "PontDrop");
    click("decline");
    EXPECT_EQ(answers.back(), (std::pair<Request, bool>{drop, false}));
}

TEST_F(RequestWindowQuick, GoneRequestShowsAnEmptyWindowAndAGoneModelNothing) {
    const Request gone = Request::pairing("phone-gone");
    controller->update({gone});
    ASSERT_TRUE(host->visible());
    EXPECT_EQ(host->window()->width(), 340);
    EXPECT_FALSE(item("accept")->isVisible());

    controller->update({});
    alive = false;
    controller->update({pairing});
    EXPECT_FALSE(host->visible());
    EXPECT_FALSE(controller->shown());
}

}  // namespace
}  // namespace pontil

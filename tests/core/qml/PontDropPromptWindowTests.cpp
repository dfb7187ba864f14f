// The PontDrop prompt in the request window, offscreen: what the ask shows,
// where the answers go, and Return accepting only in a window the user made
// active.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "Pontil/core/RequestWindowController.h"
#include "Pontil/core/qml/QuickRequestWindow.h"
#include "Pontil/ui/qml/UiModule.h"
#include "tests/support/Needs.h"
#include "tests/support/QuickItems.h"

namespace pontil {
namespace {

class PontDropPromptWindow : public testing::Test {
  protected:
    PontDropPromptWindow() {
        PontDropAsk ask;
        ask.offer.id = "offer-1";
        ask.offer.items = {{"a.png", 1000}, {"b.PNG", 1000}, {"c.heic", 1000}, {"d.gif", 1}};
        ask.deviceName = "Ann's Phone";
        look = PontDropPromptLook::of(ask);
        QuickRequestWindow::Source source;
        source.alive = [] { return true; };
        source.prompt = [this](const Request&) -> std::optional<QuickRequestWindow::Prompt> {
            return QuickRequestWindow::Prompt{"phone", "Ann's Phone", std::nullopt, look};
        };
        source.answer = [this](const Request&, bool accepted) { answers.push_back(accepted); };
        UiModule::prepare(engine);
        host = std::make_shared<QuickRequestWindow>(engine, source, nullptr);
        controller = RequestWindowController::create(host);
        controller->update({Request::pontDrop("offer-1")});
    }

    // The PontDrop prompt's own part, not the hidden pairing prompt's.
    QQuickItem* dropItem(const char* name) {
        QQuickItem* content = host->window()->contentItem()->childItems().front();
        auto* drop = content->property("dropPrompt").value<QQuickItem*>();
        return test::findItem(drop, QLatin1String(name));
    }

    QQmlEngine engine;
    PontDropPromptLook look;
    std::vector<bool> answers;
    std::shared_ptr<QuickRequestWindow> host;
    std::shared_ptr<RequestWindowController> controller;
};

TEST_F(PontDropPromptWindow, ShowsTheAskAndAnswersThroughTheSource) {
    ASSERT_TRUE(host->visible());
    QQuickItem* title = dropItem("title");
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->property("text").toString(), "Ann's Phone wants to PontDrop");
    EXPECT_TRUE(dropItem("pairing")->isVisible());
    EXPECT_EQ(dropItem("detail")->property("text").toString(), "a.png, b.PNG, c.heic");
    EXPECT_EQ(dropItem("offerIcon")->property("icon").toInt(), Lucide(Lucide::image).index());

    QQuickItem* accept = dropItem("accept");
    ASSERT_TRUE(accept);
    ASSERT_TRUE(test::guardsOpen(host->window()->contentItem()));
    QTest::mouseClick(host->window(), Qt::LeftButton, {},
                      accept->mapToScene({accept->width() / 2, accept->height() / 2}).toPoint());
    QQuickItem* decline = dropItem("decline");
    QTest::mouseClick(host->window(), Qt::LeftButton, {},
                      decline->mapToScene({decline->width() / 2, decline->height() / 2}).toPoint());
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

TEST_F(PontDropPromptWindow, ReturnAcceptsOnlyOnceTheUserActivatedTheWindow) {
    QQuickWindow* window = host->window();
    ASSERT_FALSE(window->isActive()) << "the window came up taking the keyboard";
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(answers.empty());
    // The user turns to it once it has been seen.
    ASSERT_TRUE(test::guardsOpen(window->contentItem()));
    if (!test::turnTo(window)) PONTIL_SKIP() << "this platform does not activate windows";
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(answers, std::vector<bool>{true});
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(answers.size(), 1u) << "no key declines";
}

}  // namespace
}  // namespace pontil

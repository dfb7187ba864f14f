// The notification share card in the real menu panel over a real model,
// offscreen: it shows for a paired phone while sharing is on and nothing can
// be read, says what it asks, "Not now" turns sharing off, "Allow" asks the
// observer to watch again, and the share's next readable poll takes it
// away. Renders light and dark for review.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>
#include <fstream>

#include "Pontil/comms/qml/NotificationShareBridge.h"
#include "Pontil/core/qml/PanelCards.h"
#include "Pontil/panel/qml/MenuPanelView.h"
#include "Pontil/platform/fake/FakeNotificationObserver.h"
#include "Pontil/ui/qml/QuickTheme.h"
#include "Pontil/ui/qml/UiModule.h"
#include "Pontil/ui/review/OffscreenScene.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/ModelTestSupport.h"
#include "tests/core/qml/OffscreenPanel.h"
#include "tests/support/QuickItems.h"

Q_IMPORT_QML_PLUGIN(Pontil_PanelPlugin)

namespace pontil {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kPhone = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";

class NotificationShareCardQuick : public testing::Test {
  protected:
    void SetUp() override {
        observer = std::make_shared<FakeNotificationObserver>(folder.path() / "notifications.db");
        app.env.notificationObserver = observer;
        app.make();
        app.model->setSharesNotifications(true);
        PanelCards cards;
        NotificationShareBridge::addTo(cards);
        ASSERT_NO_FATAL_FAILURE(test::showPanel(engine, app.model, std::move(cards), view, scene));
    }
    void TearDown() override { test::closePanel(view, scene); }
    void connect(const std::string& id, DeviceType type,
                 std::vector<std::string> withoutIncoming = {}) {
        fakes.push_back(std::make_unique<test::FakeDevice>(
            test::FakeDeviceSetup{.id = id,
                                  .name = "Pixel",
                                  .type = type,
                                  .pairing = test::Pairing::paired,
                                  .withoutIncoming = std::move(withoutIncoming)}));
        app.model->components().connected->insert(fakes.back()->device);
        app.model->publish();
    }
    QQuickItem* card() {
        scene->grab();
        QTest::qWait(450);  // past the card's entrance
        scene->grab();
        QQuickItem* slot = test::findItem(scene->root(), "slot_notificationShare");
        return slot && slot->isVisible() ? slot->property("item").value<QQuickItem*>() : nullptr;
    }
    QString text(QQuickItem* in, const char* name) {
        QQuickItem* item = test::findItem(in, name);
        return item ? item->property("text").toString() : QString();
    }
    void click(QQuickItem* item) { test::clickItem(item); }

    test::TempFolder folder;
    std::shared_ptr<FakeNotificationObserver> observer;
    test::AppHarness app;
    QQmlEngine engine;
    std::unique_ptr<MenuPanelView> view;
    std::unique_ptr<OffscreenScene> scene;
    std::vector<std::unique_ptr<test::FakeDevice>> fakes;
};

TEST_F(NotificationShareCardQuick, AsksForThePhoneInFocusAndRenders) {
    connect(kPhone, DeviceType::phone);
    QQuickItem* shown = card();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(text(shown, "notificationShareTitle"), "This computer's notifications");
    EXPECT_EQ(text(shown, "notificationShareDetail"), "Get them on Pixel");
    EXPECT_EQ(text(shown, "notificationShareNotNow"), "Not now");
    EXPECT_EQ(text(shown, "notificationShareAllow"), "Allow");
    for (auto appearance : {QuickTheme::Light, QuickTheme::Dark}) {
        QuickTheme::instance()->setAppearance(appearance);
        card();
        test::keepForReview(scene->grab(),
                            QString("menu-panel-notification-share-%1")
                                .arg(appearance == QuickTheme::Dark ? "dark" : "light"));
    }
    test::expectAllNamed(scene->root()->window(), "notification share card");
    // "Allow" has no settings pane to open here: the observer tries again.
    click(test::findItem(shown, "notificationShareAllow"));
    EXPECT_EQ(observer->watches, 1);
    EXPECT_NE(card(), nullptr);
}

TEST_F(NotificationShareCardQuick, NotForAComputerOrAPhoneThatTakesNoNotifications) {
    connect("cccccccccccccccccccccccccccccc01", DeviceType::laptop);
    EXPECT_EQ(card(), nullptr);
    app.model->components().connected->remove(fakes.back()->device);
    fakes.clear();
    connect(kPhone, DeviceType::phone, {"kdeconnect.notification"});
    EXPECT_EQ(card(), nullptr);
}

TEST_F(NotificationShareCardQuick, NotNowTurnsSharingOffAndLeavesAccessAlone) {
    connect(kPhone, DeviceType::phone);
    QQuickItem* shown = card();
    ASSERT_NE(shown, nullptr);
    click(test::findItem(shown, "notificationShareNotNow"));
    EXPECT_FALSE(app.model->sharesNotifications());
    EXPECT_EQ(app.defaults->boolean("sharesNotifications"), false);
    EXPECT_FALSE(*app.model->canReadNotifications);
    EXPECT_EQ(card(), nullptr);
}

TEST_F(NotificationShareCardQuick, ReadableNotificationsTakeItAwayAtTheNextPoll) {
    connect(kPhone, DeviceType::phone);
    ASSERT_NE(card(), nullptr);
    // The observer's database appears; the share's own poll finds it.
    const std::string command = "echo '{\"rows\": []}' | /usr/bin/python3 " PONTIL_TEST_SCRIPTS
                                "/notification_db.py '" +
                                observer->database().string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!*app.model->canReadNotifications && std::chrono::steady_clock::now() < deadline) {
        app.queue->waitForDue(100ms);
        app.queue->runPending();
    }
    ASSERT_TRUE(*app.model->canReadNotifications);
    EXPECT_EQ(card(), nullptr);
    EXPECT_TRUE(app.model->sharesNotifications());
}

}  // namespace
}  // namespace pontil

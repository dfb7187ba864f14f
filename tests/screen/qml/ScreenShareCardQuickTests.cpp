// The screen share card offscreen over a real model: its two states as the
// model's viewer changes, "View" starting a session with that computer (and
// nothing for one that is not paired), "Stop" leaving the state to the
// plugin's report, and renders of both states, light and dark.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include "Pontil/screen/qml/ScreenShareBridge.h"
#include "Pontil/ui/qml/QuickTheme.h"
#include "Pontil/ui/qml/UiModule.h"
#include "Pontil/ui/review/OffscreenScene.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/ModelTestSupport.h"
#include "tests/support/QuickItems.h"

namespace pontil {
namespace screen_share_card_quick_tests {
namespace {

const std::string kStudio = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb3";
const std::string kAtelier = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb4";

class ScreenShareCardQuick : public testing::Test {
  protected:
    void SetUp() override {
        app.make();
        studio = std::make_unique<test::FakeDevice>(
            test::FakeDeviceSetup{.id = kStudio, .name = "Studio", .type = DeviceType::desktop});
        atelier = std::make_unique<test::FakeDevice>(
            test::FakeDeviceSetup{.id = kAtelier, .name = "Atelier", .type = DeviceType::laptop});
        app.model->components().connected->insert(studio->device);
        app.model->components().connected->insert(atelier->device);
        app.model->publish();
        bridge = std::make_unique<ScreenShareBridge>(app.model);
        UiModule::prepare(engine);
        engine.rootContext()->setContextProperty("cardBridge", bridge.get());
        ASSERT_NO_FATAL_FAILURE(
            test::showCard(engine, "Pontil.Screen", "ScreenShareCard", kStudio, scene));
    }
    void TearDown() override {
        QuickTheme::instance()->setAppearance(QuickTheme::Light);
        scene.reset();
        bridge.reset();
    }
    QQuickItem* named(const QString& name) {
        QQuickItem* item = test::findItem(scene->root(), name);
        EXPECT_NE(item, nullptr) << name.toStdString();
        return item;
    }
    QString line() { return named("screenShareLine")->property("text").toString(); }
    QString button() { return named("screenShareButton")->property("text").toString(); }
    void click(QQuickItem* item) {
        ASSERT_TRUE(item);
        scene->grab();
        test::clickItem(item);
        app.queue->runPending();
    }
    void watchedBy(const std::optional<std::string>& id) {
        app.model->screenViewer = id;
        app.queue->runPending();
    }

    test::AppHarness app;
    std::unique_ptr<test::FakeDevice> studio, atelier;
    std::unique_ptr<ScreenShareBridge> bridge;
    QQmlEngine engine;
    std::unique_ptr<OffscreenScene> scene;
};

TEST_F(ScreenShareCardQuick, ViewOrWatchingFollowsTheViewer) {
    struct Case {
        std::optional<std::string> viewer;
        QString line, button;
    } cases[] = {
        {std::nullopt, "View and control Studio", "View"},
        {kStudio, "Studio is watching", "Stop"},
        // Another computer watching leaves this one's card offering View.
        {kAtelier, "View and control Studio", "View"},
    };
    for (const auto& c : cases) {
        watchedBy(c.viewer);
        EXPECT_EQ(line(), c.line);
        EXPECT_EQ(button(), c.button);
    }
}

TEST_F(ScreenShareCardQuick, ViewBeginsWatchingTheComputerAndStopWaitsForTheReport) {
    click(named("screenShareButton"));
    EXPECT_EQ(*app.model->components().desktop->phase, ScreenPhase::waiting);
    EXPECT_EQ(app.model->components().desktop->deviceId, std::optional(kStudio));

    watchedBy(kStudio);
    click(named("screenShareButton"));
    EXPECT_EQ(button(), "Stop") << "until the plugin reports the end";
}

TEST_F(ScreenShareCardQuick, ViewOnAnUnpairedComputerDoesNothing) {
    test::FakeDevice loft(test::FakeDeviceSetup{.id = std::string(32, 'c'),
                                                .name = "Loft",
                                                .type = DeviceType::desktop,
                                                .pairing = test::Pairing::none});
    app.model->components().connected->insert(loft.device);
    app.model->publish();
    bridge->press(QString::fromStdString(std::string(32, 'c')));
    app.queue->runPending();
    EXPECT_EQ(*app.model->components().desktop->phase, ScreenPhase::idle);
    EXPECT_FALSE(app.model->components().desktop->deviceId);
}

TEST_F(ScreenShareCardQuick, RendersBothStatesLightAndDark) {
    for (bool watching : {false, true}) {
        watchedBy(watching ? std::optional(kStudio) : std::nullopt);
        for (auto appearance : {QuickTheme::Light, QuickTheme::Dark}) {
            QuickTheme::instance()->setAppearance(appearance);
            auto* theme = QuickTheme::instance();
            QQuickItem* tile = named("screenShareTile");
            // Past the tile's easing.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return tile->property("color").value<QColor>() ==
                           (watching ? theme->accent() : theme->tint());
                },
                5000));
            QImage image = scene->grab();
            ASSERT_FALSE(image.isNull());
            const QPointF probe = tile->mapToScene(QPointF(17, 4));
            const QColor got = image.pixelColor(int(probe.x() * image.devicePixelRatio()),
                                                int(probe.y() * image.devicePixelRatio()));
            const QColor accent = theme->accent();
            const int distance = std::abs(got.red() - accent.red()) +
                                 std::abs(got.green() - accent.green()) +
                                 std::abs(got.blue() - accent.blue());
            if (watching)
                EXPECT_LE(distance, 30) << got.name().toStdString();
            else
                EXPECT_GT(distance, 60) << got.name().toStdString();
            test::keepForReview(image,
                                QStringLiteral("screen-share-card-%1-%2")
                                    .arg(watching ? "watching" : "view")
                                    .arg(appearance == QuickTheme::Light ? "light" : "dark"));
        }
        test::expectAllNamed(scene->root()->window(), watching ? "watching" : "view");
    }
}

}  // namespace
}  // namespace screen_share_card_quick_tests
}  // namespace pontil

// The keyboard and mouse card offscreen over a real model and input sharing
// plugin: the status line as roles change, the picker saving and removing
// the device's edge, the access banner and its retry, and renders of each
// state, light and dark.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include "Pontil/platform/fake/FakeSystemInput.h"
#include "Pontil/screen/qml/KeyboardMouseBridge.h"
#include "Pontil/ui/qml/QuickTheme.h"
#include "Pontil/ui/qml/UiModule.h"
#include "Pontil/ui/review/OffscreenScene.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/ModelTestSupport.h"
#include "tests/support/QuickItems.h"

namespace pontil {
namespace {

const std::string kStudio = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb2";

class KeyboardMouseCardQuick : public testing::Test {
  protected:
    void SetUp() override {
        app.env.input = system;
        app.make();
        studio = std::make_unique<test::FakeDevice>(
            test::FakeDeviceSetup{.id = kStudio, .name = "Studio", .type = DeviceType::desktop});
        app.model->components().connected->insert(studio->device);
        app.model->publish();
        bridge = std::make_unique<KeyboardMouseBridge>(app.model);
        UiModule::prepare(engine);
        engine.rootContext()->setContextProperty("cardBridge", bridge.get());
        ASSERT_NO_FATAL_FAILURE(
            test::showCard(engine, "Pontil.Screen", "KeyboardMouseCard", kStudio, scene));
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
    QString status() { return named("keyboardMouseStatus")->property("text").toString(); }
    // Whether the edge `raw` shows as chosen; a screen reader reads it as a
    // radio button, checked alike.
    bool selected(const QString& raw) {
        QQuickItem* segment = named("placement-" + raw);
        const bool shown = segment->property("isSelected").toBool();
        const test::ReaderView view = test::readerView(segment);
        EXPECT_EQ(view.role, QAccessible::RadioButton) << raw.toStdString();
        EXPECT_EQ(bool(view.state.checked), shown) << raw.toStdString();
        return shown;
    }
    bool bannerShown() {
        scene->grab();
        return named("accessBanner")->isVisible();
    }
    void click(QQuickItem* item) {
        ASSERT_TRUE(item);
        scene->grab();
        test::clickItem(item);
        // The plugin's report reaches the model on the main queue.
        app.queue->runPending();
    }
    QColor tileColour() { return named("keyboardMouseTile")->property("color").value<QColor>(); }
    std::optional<JSONValue> saved() { return app.defaults->value("inputEdges"); }

    std::shared_ptr<FakeSystemInput> system = std::make_shared<FakeSystemInput>();
    test::AppHarness app;
    std::unique_ptr<test::FakeDevice> studio;
    std::unique_ptr<KeyboardMouseBridge> bridge;
    QQmlEngine engine;
    std::unique_ptr<OffscreenScene> scene;
};

TEST_F(KeyboardMouseCardQuick, ThePickerSavesAndRemovesTheDevicesEdge) {
    EXPECT_TRUE(selected("off"));
    EXPECT_EQ(status(), "Which side is Studio on?");

    click(named("placement-top"));
    EXPECT_EQ(saved(), JSONValue(JSONObject{{kStudio, JSONValue("top")}}));
    EXPECT_TRUE(selected("top"));
    EXPECT_FALSE(selected("off"));
    EXPECT_EQ(status(), "Move the pointer off the top edge.");
    // A saved edge watches the pointer.
    EXPECT_TRUE(system->watching);

    click(named("placement-off"));
    EXPECT_EQ(saved(), JSONValue(JSONObject{}));
    EXPECT_TRUE(selected("off"));
    EXPECT_EQ(status(), "Which side is Studio on?");
    EXPECT_FALSE(system->watching);

    // The layout as the plugin learns it shows too.
    app.model->components().inputShare->setEdge(ScreenEdge::left, kStudio);
    app.queue->runPending();
    EXPECT_TRUE(selected("left"));
}

TEST_F(KeyboardMouseCardQuick, DrivingTheDeviceWinsOverBeingDrivenByIt) {
    auto& m = *app.model;
    const QColor tint = QuickTheme::instance()->tint();
    const QColor accent = QuickTheme::instance()->accent();
    EXPECT_EQ(tileColour(), tint);

    m.inputController = kStudio;
    EXPECT_EQ(status(), "Studio is using this computer.");
    m.inputTarget = kStudio;
    EXPECT_EQ(status(), "Using Studio. Press Esc three times to return.");
    // The tile turns to the accent colour, easing there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tileColour() == accent; }, 5000));
    m.inputTarget = std::nullopt;
    m.inputController = std::string("someone else");
    EXPECT_EQ(status(), "Which side is Studio on?");
    EXPECT_TRUE(QTest::qWaitFor([&] { return tileColour() == tint; }, 5000));
}

TEST_F(KeyboardMouseCardQuick, TheBannerShowsOnlyForASavedEdgeWithoutAccess) {
    system->allowed = false;
    bridge->changed();
    EXPECT_FALSE(bannerShown());

    click(named("placement-right"));
    app.queue->runPending();
    EXPECT_TRUE(bannerShown());
    EXPECT_EQ(named("bannerText")->property("text").toString(),
              "Turn on Pontil under Accessibility.");

    // Access comes; the button retries and the card reads again.
    system->allowed = true;
    click(named("bannerAction"));
    app.queue->runPending();
    EXPECT_TRUE(system->watching);
    EXPECT_FALSE(bannerShown());
}

TEST_F(KeyboardMouseCardQuick, RendersEachStateLightAndDark) {
    struct State {
        const char* name;
        std::function<void()> set;
    } states[] = {
        {"off", [] {}},
        {"edge",
         [this] { app.model->components().inputShare->setEdge(ScreenEdge::right, kStudio); }},
        {"controlling", [this] { app.model->inputTarget = kStudio; }},
        {"controlled", [this] { app.model->inputController = kStudio; }},
        {"banner",
         [this] {
             system->allowed = false;
             app.model->components().inputShare->setEdge(ScreenEdge::right, kStudio);
         }},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.name);
        auto& model = *app.model;
        model.inputTarget = std::nullopt;
        model.inputController = std::nullopt;
        system->allowed = true;
        model.components().inputShare->setEdge(std::nullopt, kStudio);
        // The plugin's report republishes the roles: before they are set.
        app.queue->runPending();
        s.set();
        app.queue->runPending();
        const std::string name = s.name;
        const bool active = name == "controlling" || name == "controlled";
        for (auto appearance : {QuickTheme::Light, QuickTheme::Dark}) {
            QuickTheme::instance()->setAppearance(appearance);
            // Past the tile's easing.
            auto* theme = QuickTheme::instance();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return tileColour() == (active ? theme->accent() : theme->tint()); }, 5000));
            QImage image = scene->grab();
            ASSERT_FALSE(image.isNull());
            // The tile beside the icon: the accent colour only while a
            // session runs either way.
            QQuickItem* tile = named("keyboardMouseTile");
            const QPointF probe = tile->mapToScene(QPointF(17, 4));
            const QColor got = image.pixelColor(int(probe.x() * image.devicePixelRatio()),
                                                int(probe.y() * image.devicePixelRatio()));
            const QColor accent = QuickTheme::instance()->accent();
            const int distance = std::abs(got.red() - accent.red()) +
                                 std::abs(got.green() - accent.green()) +
                                 std::abs(got.blue() - accent.blue());
            if (active)
                EXPECT_LE(distance, 30) << got.name().toStdString();
            else
                EXPECT_GT(distance, 60) << got.name().toStdString();
            test::keepForReview(image,
                                QStringLiteral("keyboard-mouse-card-%1-%2")
                                    .arg(s.name)
                                    .arg(appearance == QuickTheme::Light ? "light" : "dark"));
        }
        test::expectAllNamed(scene->root()->window(), QString::fromUtf8(s.name));
        QuickTheme::instance()->setAppearance(QuickTheme::Light);
    }
}

}  // namespace
}  // namespace pontil

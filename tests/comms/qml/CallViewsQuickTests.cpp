// The call card, the call-audio window and the panel's call-audio row
// offscreen over a real model: the muted button's colours, the card's
// keyboard as it is turned to and as its buttons change, the row's ready
// tile, the window's status request on each showing; light and dark
// renders of every face kept for review.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "Pontil/comms/qml/CallAudioBridge.h"
#include "Pontil/comms/qml/CallBridge.h"
#include "Pontil/comms/qml/QuickCallPanel.h"
#include "Pontil/core/qml/ModelAdapter.h"
#include "Pontil/platform/fake/FakeBluetooth.h"
#include "Pontil/ui/qml/QuickTheme.h"
#include "Pontil/ui/qml/UiModule.h"
#include "Pontil/ui/review/OffscreenScene.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/ModelTestSupport.h"
#include "tests/support/Needs.h"
#include "tests/support/QuickItems.h"

namespace pontil {
namespace call_views_quick_tests {
namespace {

using namespace std::chrono_literals;
using Stage = HandsFreeAudio::Stage;
using Kind = ActiveCall::Phase::Kind;

const std::string kPhone = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";

class CallViewsQuick : public ::testing::Test {
  protected:
    void SetUp() override {
        bluetooth->controllerAddress = "00:11:22:33:44:55";
        bluetooth->controllerName = "desk";
        app.env.bluetooth = bluetooth;
        app.make();
        UiModule::prepare(engine);
    }
    void TearDown() override {
        QuickTheme::instance()->setAppearance(QuickTheme::Light);
        scene.reset();
        callBridge.reset();
        audioBridge.reset();
    }
    HandsFreeAudio& audio() { return *app.model->components().callAudio; }
    // The audio attached to the call's phone at `stage`.
    void audioAt(Stage stage, bool onComputer = false) {
        {
            std::lock_guard guard(audio().lock);
            audio().phoneId = kPhone;
        }
        audio().audioOnMac = onComputer;
        audio().stage = std::move(stage);
    }
    void call(Kind kind, std::optional<std::string> name, bool muted = false) {
        ActiveCall shown;
        shown.deviceId = kPhone;
        shown.deviceName = "Pixel";
        shown.number = "+1 555 0100";
        shown.name = std::move(name);
        shown.phase.kind = kind;
        if (kind == Kind::talking) shown.phase.since = app.env.now() - 83s;
        shown.isMuted = muted;
        app.model->call = shown;
    }
    std::unique_ptr<OffscreenScene> load(const QByteArray& body, QObject* bridge) {
        engine.rootContext()->setContextProperty("testBridge", bridge);
        QString error;
        auto made = OffscreenScene::fromSource(
            engine, "import QtQuick\nimport Pontil.Comms\n" + body, &error);
        EXPECT_TRUE(made) << error.toStdString();
        return made;
    }
    QQuickItem* named(const char* name) {
        return test::findItem(scene->root(), QString::fromLatin1(name));
    }
    // The card over the model's call, in a window that holds the keyboard;
    // null where the platform cannot activate windows.
    QQuickWindow* cardForKeys() {
        callBridge = std::make_unique<CallBridge>(app.model);
        scene = load("CallCard { bridge: testBridge }", callBridge.get());
        if (!scene) return nullptr;
        scene->grab();
        QQuickWindow* window = scene->root()->window();
        window->show();
        // As the user would, once the panel has been on screen a moment: it
        // takes no keyboard before.
        EXPECT_TRUE(test::guardsOpen(window->contentItem()));
        if (!test::activateForKeys(window)) return nullptr;
        return window;
    }
    // Ann's call ringing on `phone`, linked, in a panel of `panels` opened
    // for it.
    QQuickWindow* ringingPanel(test::FakeDevice& phone, QuickCallPanel& panels) {
        app.model->components().connected->insert(phone.device);
        call(Kind::ringing, "Ann");
        return panels.window(panels.open({0, 0}));
    }
    // The call panel's Answer button, if it shows one.
    static QQuickItem* answerButton(QQuickWindow* window) {
        QQuickItem* answer = nullptr;
        std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
            if (item->property("help").toString().startsWith("Answer")) answer = item;
            for (QQuickItem* child : item->childItems()) find(child);
        };
        find(window->contentItem());
        return answer;
    }
    // The keyboard is on the button a screen reader reads as `name`, ringed.
    static void expectFocusedButton(QQuickWindow* window, const QString& name) {
        QQuickItem* focused = window->activeFocusItem();
        ASSERT_TRUE(focused) << "no focus";
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(focused);
        ASSERT_TRUE(face);
        EXPECT_EQ(face->role(), QAccessible::Button) << focused->objectName().toStdString();
        EXPECT_EQ(face->text(QAccessible::Name), name);
        EXPECT_TRUE(test::focusRingShown(focused)) << "no ring on " << name.toStdString();
    }
    // Light beside dark, for review.
    void keepBoth(const std::function<void()>& draw, const QString& name) {
        QImage halves[2];
        for (bool dark : {false, true}) {
            QuickTheme::instance()->setAppearance(dark ? QuickTheme::Dark : QuickTheme::Light);
            draw();
            halves[dark] = scene->grab();
        }
        QuickTheme::instance()->setAppearance(QuickTheme::Light);
        QImage both(halves[0].width() * 2, halves[0].height(), QImage::Format_ARGB32);
        both.fill(Qt::transparent);
        QPainter painter(&both);
        painter.drawImage(0, 0, halves[0]);
        painter.drawImage(halves[0].width(), 0, halves[1]);
        painter.end();
        test::keepForReview(both, name);
        test::expectAllNamed(scene->root()->window(), name);
    }

    std::shared_ptr<FakeBluetooth> bluetooth = std::make_shared<FakeBluetooth>();
    test::AppHarness app;
    QQmlEngine engine;
    // Made by each test; they go after the scene that binds to them.
    std::unique_ptr<CallBridge> callBridge;
    std::unique_ptr<CallAudioBridge> audioBridge;
    std::unique_ptr<OffscreenScene> scene;
};

TEST_F(CallViewsQuick, CallCardMutedButtonTakesThePrimaryCircleAndUnmutingSwapsBack) {
    call(Kind::talking, "Ann");
    callBridge = std::make_unique<CallBridge>(app.model);
    scene = load("CallCard { bridge: testBridge }", callBridge.get());
    ASSERT_TRUE(scene);
    scene->grab();
    auto circle = [&] {
        QQuickItem* button = named("callButton_2");
        EXPECT_TRUE(button);
        QQuickItem* fill = button ? test::findItem(button, "callButtonCircle") : nullptr;
        return fill ? fill->property("color").value<QColor>() : QColor();
    };
    auto* theme = QuickTheme::instance();
    EXPECT_EQ(circle(), theme->thumb());
    call(Kind::talking, "Ann", true);
    scene->grab();
    EXPECT_EQ(circle(), theme->primary());
    EXPECT_EQ(named("callButton_2")->property("help").toString(), "Unmute");
    call(Kind::talking, "Ann", false);
    scene->grab();
    EXPECT_EQ(circle(), theme->thumb());
    EXPECT_EQ(named("callElapsed")->property("text").toString(), "1:23");
}

// Turned to (the window activated, as a click or Alt+Tab does), the card
// gives the keyboard to its first button that ends nothing, with a ring;
// Tab and Shift+Tab walk its round buttons, Return and Space press the
// focused one; each button has the name a screen reader reads.
TEST_F(CallViewsQuick, CallCardButtonsAnswerTheKeyboard) {
    const auto tab = std::pair{Qt::Key_Tab, Qt::KeyboardModifiers{}};
    const auto back = std::pair{Qt::Key_Backtab, Qt::KeyboardModifiers{Qt::ShiftModifier}};
    struct Case {
        const char* name;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;  // before the press
        Qt::Key press;
        const char* focused;  // the focused button's name before the press
        bool muted, ended;
    } cases[] = {
        {"Return", {}, Qt::Key_Return, "Mute", true, false},
        {"Space", {}, Qt::Key_Space, "Mute", true, false},
        {"Tab, Return", {tab}, Qt::Key_Return, "Hang up", false, true},
        {"Shift+Tab, Space", {back}, Qt::Key_Space, "Hang up", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        call(Kind::talking, "Ann");
        QQuickWindow* window = cardForKeys();
        if (!window) PONTIL_SKIP() << "the offscreen platform does not activate windows";
        for (const auto& [key, modifiers] : c.keys) QTest::keyClick(window, key, modifiers);
        ASSERT_NO_FATAL_FAILURE(expectFocusedButton(window, c.focused));
        QTest::keyClick(window, c.press);
        QCoreApplication::processEvents();
        const auto now = *app.model->call;
        EXPECT_EQ(!now.has_value(), c.ended);
        EXPECT_EQ(now && now->isMuted, c.muted);
        scene.reset();
        callBridge.reset();
    }
}

// The button the keyboard pressed gives way to another (Mute to Unmute,
// Answer to the talking row): the one in its place takes the keyboard,
// ringed, and the next Return presses it.
TEST_F(CallViewsQuick, CallCardKeepsTheKeyboardWhenItsButtonsChange) {
    struct Case {
        const char* name;
        Kind kind;
        bool muted;
        bool tab;             // Tab before the press
        const char* pressed;  // the focused button's name at the press
        bool phoneAnswers;    // the phone then says the call is talking
        const char* after;    // the focused button's name after
    } cases[] = {
        {"Mute", Kind::talking, false, false, "Mute", false, "Unmute"},
        {"Unmute", Kind::talking, true, false, "Unmute", false, "Mute"},
        {"Answer", Kind::ringing, false, false, "Answer on Pixel", true, "Mute"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        call(c.kind, "Ann", c.muted);
        QQuickWindow* window = cardForKeys();
        if (!window) PONTIL_SKIP() << "the offscreen platform does not activate windows";
        if (c.tab) QTest::keyClick(window, Qt::Key_Tab);
        ASSERT_NO_FATAL_FAILURE(expectFocusedButton(window, c.pressed));
        QTest::keyClick(window, Qt::Key_Return);
        if (c.phoneAnswers) call(Kind::talking, "Ann");
        QCoreApplication::processEvents();
        ASSERT_NO_FATAL_FAILURE(expectFocusedButton(window, c.after));
        ASSERT_TRUE(test::guardsOpen(window->contentItem()));
        const bool muted = (*app.model->call)->isMuted;
        QTest::keyClick(window, Qt::Key_Return);
        QCoreApplication::processEvents();
        ASSERT_TRUE(*app.model->call);
        EXPECT_NE((*app.model->call)->isMuted, muted) << "the second Return pressed nothing";
        scene.reset();
        callBridge.reset();
    }
}

// The panel a phone's ring brings up takes no click before the user has
// seen it: not one made as it maps (under the pointer, still fading in), nor
// the second click of a double-click on Answer, which lands on the talking
// row in its place. Once it has been on screen a moment, a click answers.
TEST_F(CallViewsQuick, ThePanelTakesNoClickBeforeTheUserHasSeenIt) {
    test::FakeDevice phone({.id = kPhone, .name = "Pixel"});
    QuickCallPanel panels(
        engine, [this] { return app.model; }, nullptr);
    QQuickWindow* window = ringingPanel(phone, panels);
    ASSERT_TRUE(window);
    QQuickItem* answer = answerButton(window);
    ASSERT_TRUE(answer);
    // Laid out as it maps, without giving the panel any time.
    std::function<void(QQuickItem*)> layOut = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) layOut(child);
        item->ensurePolished();
    };
    layOut(window->contentItem());
    const QPoint at = answer->mapToScene({answer->width() / 2, answer->height() / 2}).toPoint();
    auto sent = [&] { return phone.channel->sent().size(); };
    const size_t before = sent();

    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    EXPECT_EQ(sent(), before) << "a click as the panel mapped answered the call";

    ASSERT_TRUE(test::guardsOpen(window->contentItem()));
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    ASSERT_EQ(sent(), before + 1) << "a click once seen did not answer";

    // The phone says the call is answered; the double-click's second click
    // comes at once, on the button now in Answer's place.
    call(Kind::talking, "Ann");
    QCoreApplication::processEvents();
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    EXPECT_EQ(sent(), before + 1) << "the second click pressed the talking row's button";
    EXPECT_FALSE((*app.model->call)->isMuted);
}

// A second call rings while the first is shown: the panel shows it in the
// first's place, and its Answer, under a click aimed at the first call's,
// takes no click for the guard time; once seen, a click answers it.
TEST_F(CallViewsQuick, AnotherCallInThePanelsPlaceTakesAClickOnlyOnceSeen) {
    test::FakeDevice phone({.id = kPhone, .name = "Pixel"});
    QuickCallPanel panels(
        engine, [this] { return app.model; }, nullptr);
    QQuickWindow* window = ringingPanel(phone, panels);
    ASSERT_TRUE(window);
    ASSERT_TRUE(test::guardsOpen(window->contentItem()));
    QQuickItem* answer = answerButton(window);
    ASSERT_TRUE(answer);
    const QPoint at = answer->mapToScene({answer->width() / 2, answer->height() / 2}).toPoint();
    auto sent = [&] { return phone.channel->sent().size(); };
    const size_t before = sent();

    ActiveCall second = **app.model->call;
    second.number = "+1 555 0199";
    second.name = "Ben";
    app.model->call = second;
    QCoreApplication::processEvents();
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    EXPECT_EQ(sent(), before) << "a click aimed at the first call answered the second";

    ASSERT_TRUE(test::guardsOpen(window->contentItem()));
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    EXPECT_EQ(sent(), before + 1) << "a click once seen did not answer";
}

TEST_F(CallViewsQuick, CallCardShowsTheLatestCallAndNothingOnceItEnds) {
    call(Kind::ringing, "Ann");
    callBridge = std::make_unique<CallBridge>(app.model);
    scene = load("CallCard { bridge: testBridge }", callBridge.get());
    ASSERT_TRUE(scene);
    scene->grab();
    call(Kind::ringing, "Ben");
    scene->grab();
    EXPECT_EQ(named("callTitle")->property("text").toString(), "Ben");
    app.model->call = std::nullopt;
    const QImage empty = scene->grab();
    // Nothing drawn: the panel fading out shows no stale card.
    EXPECT_FALSE(named("callTitle")->isVisible());
    const QColor corner = empty.pixelColor(1, 1);
    for (int x = 10; x < 380; x += 37) EXPECT_EQ(empty.pixelColor(x, 56), corner) << x;
}

TEST_F(CallViewsQuick, CallCardRendersItsFacesForReview) {
    callBridge = std::make_unique<CallBridge>(app.model);
    call(Kind::ringing, "Ann Smith");
    scene = load("CallCard { bridge: testBridge }", callBridge.get());
    ASSERT_TRUE(scene);
    struct Face {
        const char* name;
        std::function<void()> set;
    };
    const Face faces[] = {
        {"call-card-ringing", [&] { call(Kind::ringing, "Ann Smith"); }},
        {"call-card-ringing-unnamed", [&] { call(Kind::ringing, std::nullopt); }},
        {"call-card-dialing", [&] { call(Kind::dialing, "Ann Smith"); }},
        {"call-card-talking-muted-here",
         [&] {
             audioAt(Stage::ready, true);
             call(Kind::talking, "Ann Smith", true);
         }},
    };
    for (const auto& face : faces) {
        face.set();
        keepBoth([&] { scene->grab(); }, face.name);
        // The status line ends before the buttons begin, cut short if need be.
        QQuickItem* place = named("callPlace");
        QQuickItem* buttons = named("callButtons");
        ASSERT_TRUE(place && buttons);
        if (place->isVisible()) {
            EXPECT_LE(place->mapToScene(QPointF(place->width(), 0)).x(),
                      buttons->mapToScene(QPointF(0, 0)).x())
                << face.name;
        }
    }
    EXPECT_EQ(named("callButton_3") ? named("callButton_3")->property("help").toString() : "",
              "Move the audio to your phone");
}

TEST_F(CallViewsQuick, CallAudioRowTileIsOkTintAtReadyAndItsControlFollowsTheStage) {
    audioBridge = std::make_unique<CallAudioBridge>(app.model, nullptr);
    auto& bridge = *audioBridge;
    scene = load("CallAudioRow { width: 340; bridge: testBridge }", audioBridge.get());
    ASSERT_TRUE(scene);
    auto* theme = QuickTheme::instance();
    struct Face {
        const char* name;
        Stage stage;
        bool onComputer;
    };
    const Face faces[] = {
        {"call-audio-row-set-up", Stage::noPhone, false},
        {"call-audio-row-pairing", Stage::pairing, false},
        {"call-audio-row-paused", Stage::paused, false},
        {"call-audio-row-ready", Stage::ready, false},
        {"call-audio-row-playing", Stage::ready, true},
        {"call-audio-row-failed", Stage::failed("No link"), false},
    };
    for (const auto& face : faces) {
        SCOPED_TRACE(face.name);
        audioAt(face.stage, face.onComputer);
        scene->grab();
        const bool ready = face.stage == Stage::ready;
        EXPECT_EQ(named("callAudioTile")->property("color").value<QColor>(),
                  ready ? theme->okTint() : theme->tint());
        EXPECT_EQ(named("callAudioSwitch")->isVisible(), bridge.rowHasSwitch());
        EXPECT_NE(named("callAudioSetUp")->isVisible(), bridge.rowHasSwitch());
        keepBoth([&] { scene->grab(); }, face.name);
    }
}

TEST_F(CallViewsQuick, CallAudioWindowAsksForAStatusOncePerShowing) {
    int requests = 0;
    audioAt(Stage::notPaired);
    audio().send = [&](const NetworkPacket&) {
        ++requests;
        return true;
    };
    ModelAdapter adapter(app.model);
    QQmlComponent component(&engine);
    component.setData("import Pontil.Comms\nCallAudioWindow {}\n", QUrl("qrc:/call-audio.qml"));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    QQuickWindow window;
    auto* item = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{"model", QVariant::fromValue<QObject*>(&adapter)}}));
    ASSERT_TRUE(item) << component.errorString().toStdString();
    item->setParentItem(window.contentItem());
    EXPECT_EQ(requests, 0);
    window.show();
    EXPECT_EQ(requests, 1);
    // Raised again while it shows: not a new showing.
    window.show();
    window.raise();
    EXPECT_EQ(requests, 1);
    window.hide();
    window.show();
    EXPECT_EQ(requests, 2);
    window.hide();
    delete item;
}

// The call-audio window from the keyboard: Tab reaches the active step's
// button and the switch with a ring on each; Return presses the button,
// Space flips the switch, which a screen reader reads as a check box
// checked as it shows.
TEST_F(CallViewsQuick, CallAudioWindowKeysPressTheStepButtonAndFlipTheSwitch) {
    ModelAdapter adapter(app.model);
    engine.rootContext()->setContextProperty("testModel", &adapter);
    QString error;
    scene = OffscreenScene::fromSource(
        engine, "import QtQuick\nimport Pontil.Comms\nCallAudioWindow { model: testModel }",
        &error);
    ASSERT_TRUE(scene) << error.toStdString();
    audioAt(Stage::notPaired);
    audio().send = [](const NetworkPacket&) { return true; };
    scene->grab();
    QQuickWindow* w = scene->root()->window();
    if (!test::activateForKeys(w))
        PONTIL_SKIP() << "the offscreen platform does not activate windows";
    auto ringOn = [](QQuickItem* item) { return test::focusRingShown(item); };
    auto tabTo = [w](const QString& name) { return test::tabTo(w, name, Qt::Key_Tab, 10); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return named("callAudioHintButton") != nullptr; }, 20000));

    const QStringList stops = test::checkTabLap(w);
    for (const char* name : {"callAudioHintButton", "callAudioEnabled"})
        EXPECT_TRUE(stops.contains(name)) << name << " in " << stops.join(", ").toStdString();

    ASSERT_TRUE(tabTo("callAudioHintButton"));
    EXPECT_TRUE(ringOn(w->activeFocusItem()));
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_EQ(audio().stage->kind, Stage::Kind::pairing);

    const bool was = *audio().isEnabled;
    auto readsChecked = [&](bool on) {
        const test::ReaderView view = test::readerView(named("callAudioEnabled"));
        EXPECT_EQ(view.role, QAccessible::CheckBox);
        EXPECT_EQ(view.name, "Use this computer for calls");
        EXPECT_TRUE(view.state.checkable);
        EXPECT_EQ(bool(view.state.checked), on);
    };
    readsChecked(was);
    ASSERT_TRUE(tabTo("callAudioEnabled"));
    EXPECT_TRUE(ringOn(w->activeFocusItem()));
    QTest::keyClick(w, Qt::Key_Space);
    EXPECT_EQ(*audio().isEnabled, !was);
    readsChecked(!was);
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_EQ(*audio().isEnabled, was);
    readsChecked(was);
}

TEST_F(CallViewsQuick, CallAudioWindowRendersEveryStageForReview) {
    ModelAdapter adapter(app.model);
    QString error;
    engine.rootContext()->setContextProperty("testModel", &adapter);
    scene = OffscreenScene::fromSource(
        engine, "import QtQuick\nimport Pontil.Comms\nCallAudioWindow { model: testModel }",
        &error);
    ASSERT_TRUE(scene) << error.toStdString();
    struct Face {
        const char* name;
        Stage stage;
        bool paired;
    };
    const Face faces[] = {
        {"noPhone", Stage::noPhone, false},
        {"macOff", Stage::macOff, false},
        {"notPaired", Stage::notPaired, false},
        {"pairing", Stage::pairing, false},
        {"connecting", Stage::connecting, true},
        {"failed-pairing", Stage::failed("Pairing didn't finish."), false},
        {"failed-connecting", Stage::failed("Couldn't connect for calls."), true},
        {"paused", Stage::paused, true},
        {"ready", Stage::ready, true},
    };
    for (const auto& face : faces) {
        SCOPED_TRACE(face.name);
        audio().status = face.paired ? std::optional<CallAudio::Status>(
                                           CallAudio::Status{true, true, true, false, "Pixel"})
                                     : std::nullopt;
        audioAt(face.stage);
        scene->grab();
        QTest::qWait(300);  // past the hint's entrance
        QQuickItem* hint = named("callAudioHintText");
        bool shows = hint && hint->isVisible();
        EXPECT_EQ(shows, face.stage != Stage::noPhone && face.stage != Stage::ready);
        keepBoth([&] { scene->grab(); }, QStringLiteral("call-audio-window-") + face.name);
    }
}

}  // namespace
}  // namespace call_views_quick_tests
}  // namespace pontil

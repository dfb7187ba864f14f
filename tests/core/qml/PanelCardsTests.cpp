// The menu panel's card slot: cards registered by plan element come in at
// the plan's place, bound to the bridge made for them; elements nobody
// registered show nothing; the hotspot card, which comes in this way,
// behaves as it did. Drawn offscreen from a real model.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>

#include "Pontil/core/qml/PanelCards.h"
#include "Pontil/panel/qml/MenuPanelView.h"
#include "Pontil/ui/qml/QuickTheme.h"
#include "Pontil/ui/qml/UiModule.h"
#include "Pontil/ui/review/OffscreenScene.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/ModelTestSupport.h"
#include "tests/core/qml/OffscreenPanel.h"
#include "tests/support/QuickItems.h"

namespace pontil {

// A feature's bridge, made by the registry for one panel.
class FeatureBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString line MEMBER line CONSTANT)

  public:
    FeatureBridge(QString line, std::shared_ptr<AppModel> model, QObject* parent)
        : QObject(parent), line(std::move(line)), model(std::move(model)) {}
    Q_INVOKABLE void press() { ++presses; }

    QString line;
    std::shared_ptr<AppModel> model;
    int presses = 0;
};

namespace {

const QString kPhone = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1");

class PanelCardsQuick : public testing::Test {
  public:
    void TearDown() override { test::closePanel(view, scene); }
    // The panel over a fresh model, with `cards` as the features' cards.
    void show(PanelCards cards = {}) {
        app.make();
        ASSERT_NO_FATAL_FAILURE(test::showPanel(engine, app.model, std::move(cards), view, scene));
    }
    static PanelCards::BridgeMaker bridge(const QString& line) {
        return [line](const std::shared_ptr<AppModel>& model, QObject* panel) -> QObject* {
            return new FeatureBridge(line, model, panel);
        };
    }
    static QUrl featureCard() {
        return QUrl::fromLocalFile(QStringLiteral(PONTIL_TEST_CARDS "/FeatureCard.qml"));
    }
    void connectPhone() {
        fakes.push_back(std::make_unique<test::FakeDevice>(test::FakeDeviceSetup{
            .id = kPhone.toStdString(), .name = "Pixel", .pairing = test::Pairing::paired}));
        app.model->components().connected->insert(fakes.back()->device);
        app.model->publish();
    }
    QQuickItem* slot(const QString& kind) {
        return test::findItem(scene->root(), QStringLiteral("slot_") + kind);
    }
    QQuickItem* card(const QString& kind) {
        QQuickItem* s = slot(kind);
        return s ? s->property("item").value<QQuickItem*>() : nullptr;
    }
    // The slots that take room, top to bottom, once the cards have come in.
    QStringList shown() {
        scene->grab();
        QTest::qWait(800);  // past the cards' entrances
        scene->grab();
        QList<QQuickItem*> items;
        std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            for (QQuickItem* child : item->childItems()) {
                if (child->isVisible() && child->objectName().startsWith("slot_") &&
                    child->objectName() != "slot_")
                    items << child;
                else
                    collect(child);
            }
        };
        collect(scene->root());
        std::sort(items.begin(), items.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene({}).y() < b->mapToScene({}).y();
        });
        QStringList kinds;
        for (QQuickItem* item : items) kinds << item->objectName().mid(5);
        return kinds;
    }
    void click(QQuickItem* item) {
        const QPoint at =
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(item->window(), Qt::LeftButton, {}, at);
    }

    test::AppHarness app;
    QQmlEngine engine;
    std::unique_ptr<MenuPanelView> view;
    std::unique_ptr<OffscreenScene> scene;
    std::vector<std::unique_ptr<test::FakeDevice>> fakes;
};

TEST_F(PanelCardsQuick, ARegisteredCardTakesThePlansPlaceBoundToItsBridge) {
    PanelCards cards;
    cards.add("playOnTv", featureCard(), bridge("TV"));
    // A device's card: the fake phone reports messages, so the plan has it.
    cards.add("callAudio", featureCard(), bridge("Call audio"));
    show(std::move(cards));
    EXPECT_EQ(shown(), (QStringList{"header", "searching", "playOnTv", "footer"}));

    QQuickItem* tv = card("playOnTv");
    ASSERT_NE(tv, nullptr);
    auto* tvBridge = qobject_cast<FeatureBridge*>(tv->property("bridge").value<QObject*>());
    ASSERT_NE(tvBridge, nullptr);
    // Made for this panel, over its model, and gone with it.
    EXPECT_EQ(tvBridge->parent(), view.get());
    EXPECT_EQ(tvBridge->model, app.model);
    EXPECT_EQ(test::findItem(tv, "featureLine")->property("text").toString(), "TV");
    click(tv);
    EXPECT_EQ(tvBridge->presses, 1);

    connectPhone();
    EXPECT_EQ(shown(), (QStringList{"header", "hero", "quickActions", "callAudio", "dropZone",
                                    "playOnTv", "footer"}));
    // The card that stayed kept its item; the device card got its element.
    EXPECT_EQ(card("playOnTv"), tv);
    QQuickItem* call = card("callAudio");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(test::findItem(call, "featureLine")->property("text").toString(),
              "Call audio " + kPhone);
    // Each card its own bridge.
    EXPECT_NE(call->property("bridge").value<QObject*>(), tvBridge);
}

TEST_F(PanelCardsQuick, ElementsWithoutARegisteredCardShowNothing) {
    // A card for an element the plan does not have now is not made either.
    PanelCards cards;
    cards.add("nowPlaying", featureCard(), bridge("Music"));
    show(std::move(cards));
    connectPhone();
    EXPECT_EQ(shown(), (QStringList{"header", "hero", "quickActions", "dropZone", "footer"}));
    for (const QString kind : {"callAudio", "playOnTv"}) {
        SCOPED_TRACE(kind.toStdString());
        QQuickItem* empty = slot(kind);
        ASSERT_NE(empty, nullptr);  // the plan has it, in its place
        EXPECT_EQ(card(kind), nullptr);
        EXPECT_EQ(empty->height(), 0);
    }
    EXPECT_EQ(slot("nowPlaying"), nullptr);
    // No room is kept for them: the middle is its cards and their spacing.
    qreal cardsHeight = 0;
    QStringList kinds = shown();
    kinds.removeAll("header");
    kinds.removeAll("footer");
    for (const QString& kind : kinds) cardsHeight += slot(kind)->height();
    EXPECT_EQ(test::findItem(scene->root(), "panelStack")->implicitHeight(),
              cardsHeight + 12 * (kinds.size() - 1));
}

TEST_F(PanelCardsQuick, TheHotspotCardComesThroughTheSlotJoinsAndRenders) {
    show();
    app.model->phoneNearby = true;
    EXPECT_EQ(shown(), (QStringList{"header", "searching", "hotspot", "footer"}));
    QQuickItem* hotspot = card("hotspot");
    ASSERT_NE(hotspot, nullptr);
    // Bound to the panel's own bridge.
    EXPECT_EQ(hotspot->property("bridge").value<QObject*>(), view->bridge());
    QQuickItem* button = test::findItem(hotspot, "hotspotButton");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->property("text").toString().isEmpty());
    click(button);
    // No phone's network is known yet: the model says how to get one, and
    // the card shows it.
    EXPECT_EQ(test::findItem(hotspot, "hotspotDetail")->property("text").toString(),
              "Turn on your phone's hotspot and choose it from the Wi-Fi menu once.");
    for (auto appearance : {QuickTheme::Light, QuickTheme::Dark}) {
        QuickTheme::instance()->setAppearance(appearance);
        shown();
        test::keepForReview(scene->grab(),
                            QString("menu-panel-hotspot-%1")
                                .arg(appearance == QuickTheme::Dark ? "dark" : "light"));
    }
    test::expectAllNamed(scene->root()->window(), "hotspot card");

    // The card goes with its condition.
    app.model->phoneNearby = false;
    app.model->hotspotStatus = std::nullopt;
    EXPECT_EQ(shown(), (QStringList{"header", "searching", "footer"}));
}

TEST_F(PanelCardsQuick, AFeaturesCardReplacesThePanelsOwnForTheSameElement) {
    PanelCards cards;
    cards.add("hotspot", featureCard(), bridge("Hotspot"));
    show(std::move(cards));
    app.model->phoneNearby = true;
    EXPECT_EQ(shown(), (QStringList{"header", "searching", "hotspot", "footer"}));
    QQuickItem* hotspot = card("hotspot");
    ASSERT_NE(hotspot, nullptr);
    EXPECT_EQ(test::findItem(hotspot, "featureLine")->property("text").toString(), "Hotspot");
}

}  // namespace
}  // namespace pontil

#include "PanelCardsTests.moc"

// The pairing prompt and card offscreen, answering real devices linked over
// loopback, and its walking dots.
#include <QQuickWindow>

#include "PanelQuickFixture.h"
#include "tests/kit/InstanceTestSupport.h"
#include "tests/support/Needs.h"

namespace pontil {
namespace {

// B is asked to pair by A; the prompt shows B's device for A.
class PairingPromptQuick : public PanelQuickFixture {
  protected:
    void SetUp() override {
        PanelQuickFixture::SetUp();
        a = peers.launchA();
        b = peers.launchB();
        peers.connectBoth(*a, *b);
        asker = b->device();
        ASSERT_TRUE(asker);
        a->device()->requestPair();
        ASSERT_TRUE(b->codes.waitForCount(1));
        model.devices[asker->id()] = asker;
        PanelDevice shown =
            device(asker->id(), "Pixel 8", DeviceType::phone, PairState::requestedByPeer);
        shown.code = "1234 5678";
        show(shown);
    }
    void show(const PanelDevice& d, DeviceType computer = DeviceType::laptop) {
        PanelBridge::State state;
        state.devices = {d};
        state.computerType = computer;
        bridge.setState(state);
    }
    void loadCard() {
        scene = load(
            ("PairingCard { width: 340; bridge: panelBridge; deviceId: \"" + asker->id() + "\" }")
                .c_str());
        ASSERT_TRUE(scene);
        scene->grab();
        ASSERT_TRUE(test::guardsOpen(scene->root()));
    }

    struct Peers : test::InstancePair {
        using InstancePair::launchA;
        using InstancePair::launchB;
        void TestBody() override {}
        void connectBoth(test::Instance& x, test::Instance& y) { connect(x, y); }
    } peers;
    std::shared_ptr<test::Instance> a, b;
    std::shared_ptr<Device> asker;
};

TEST_F(PairingPromptQuick, AskedFaceShowsCodeAndPairAcceptsTheRealDevice) {
    loadCard();
    EXPECT_EQ(named("title")->property("text").toString(), "Pair with Pixel 8?");
    EXPECT_EQ(named("hint")->property("text").toString(), "Same code on your phone?");
    QQuickItem* digits = named("codeDigits");
    ASSERT_TRUE(digits);
    QList<QQuickItem*> boxes, gaps;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->objectName() == "box" && item->isVisible()) boxes << item;
        if (item->objectName() == "gap" && item->isVisible()) gaps << item;
        for (auto* c : item->childItems()) walk(c);
    };
    walk(digits);
    EXPECT_EQ(boxes.size(), 8);
    EXPECT_EQ(gaps.size(), 1);
    EXPECT_EQ(boxes[0]->width(), 28);
    EXPECT_EQ(boxes[0]->height(), 40);
    // The gap sits between the fourth and fifth box: 5 + 6 + 5 points apart.
    const qreal fourthEnd = boxes[3]->mapToScene(QPointF(28, 0)).x();
    EXPECT_NEAR(boxes[4]->mapToScene(QPointF(0, 0)).x() - fourthEnd, 16, 0.5);
    EXPECT_FALSE(named("spinner")->isVisible());
    EXPECT_TRUE(named("thisLaptop")->isVisible());
    saveForReview("pairing-card-light");

    click(named("pair"));
    EXPECT_TRUE(a->hasState(PairState::paired));
    EXPECT_EQ(asker->pairState(), PairState::paired);
}

TEST_F(PairingPromptQuick, NotNowRejectsAndAVanishedDeviceIsIgnored) {
    setDark(true);
    loadCard();
    saveForReview("pairing-card-dark");
    model.devices.clear();
    click(named("pair"));
    click(named("notNow"));
    EXPECT_EQ(asker->pairState(), PairState::requestedByPeer);

    model.devices[asker->id()] = asker;
    click(named("notNow"));
    EXPECT_TRUE(a->hasState(PairState::notPaired));
    EXPECT_EQ(asker->pairState(), PairState::notPaired);
}

TEST_F(PairingPromptQuick, ReturnPairsOnlyWhereTheUserGaveFocus) {
    loadCard();
    QQuickItem* prompt = named("prompt");
    QQuickWindow* window = prompt->window();
    // The user turns to it once it has been seen.
    if (!test::turnTo(window)) PONTIL_SKIP() << "the offscreen platform does not activate windows";
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(asker->pairState(), PairState::requestedByPeer) << "Return without focus";
    prompt->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(a->hasState(PairState::paired));
}

TEST_F(PairingPromptQuick, WaitingFaceHasASpinnerAndNoButtons) {
    PanelDevice waiting = device(asker->id(), "Living room", DeviceType::tv, PairState::requested);
    show(waiting, DeviceType::desktop);  // no code: no boxes
    loadCard();
    // This computer is drawn as what it is.
    EXPECT_TRUE(named("thisDesktop")->isVisible());
    EXPECT_FALSE(named("thisLaptop")->isVisible());
    EXPECT_EQ(named("title")->property("text").toString(), "Waiting for Living room");
    EXPECT_EQ(named("hint")->property("text").toString(), "Accept on the TV if the code matches");
    EXPECT_TRUE(named("spinner")->isVisible());
    EXPECT_FALSE(named("answers")->isVisible());
    EXPECT_FALSE(named("codeDigits")->isVisible());
    // Return has no button to press here.
    named("prompt")->forceActiveFocus();
    QTest::keyClick(named("prompt")->window(), Qt::Key_Return);
    EXPECT_TRUE(model.calls.empty());
    EXPECT_EQ(asker->pairState(), PairState::requestedByPeer);
}

class SignalDotsQuick : public PanelQuickFixture {};

TEST_F(SignalDotsQuick, EachTickLightsTheNextDotEvery400Ms) {
    scene = load("SignalDots { }");
    ASSERT_TRUE(scene);
    QQuickItem* dots = scene->root();
    EXPECT_EQ(dots->property("interval").toInt(), 400);
    QObject* ticker = dots->findChild<QObject*>(QStringLiteral("ticker"));
    ASSERT_TRUE(ticker);
    // A window not shown runs no animation; the grab shows it.
    EXPECT_FALSE(ticker->property("running").toBool());
    scene->grab();
    EXPECT_TRUE(ticker->property("running").toBool());
    std::vector<int> phases{dots->property("phase").toInt()};
    for (int i = 0; i < 3; ++i) {
        QMetaObject::invokeMethod(dots, "tick");
        phases.push_back(dots->property("phase").toInt());
    }
    EXPECT_EQ(phases, (std::vector<int>{0, 1, 2, 0}));
    // A hidden window stops it, and a shown one starts it again.
    dots->window()->hide();
    EXPECT_FALSE(ticker->property("running").toBool());
    dots->window()->show();
    EXPECT_TRUE(ticker->property("running").toBool());
    // A hidden row stops stepping.
    dots->setVisible(false);
    EXPECT_FALSE(ticker->property("running").toBool());
}

}  // namespace
}  // namespace pontil

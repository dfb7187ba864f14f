// The menu panel and the share picker window drawn offscreen: the panel
// from a real model through the program's own view object, the picker from
// its state machine over a fake model.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QtMath>
#include <QtQml/QQmlExtensionPlugin>
#include <functional>

#include "Pontil/core/qml/QuickSharePickerWindow.h"
#include "Pontil/panel/qml/MenuPanelView.h"
#include "Pontil/platform/fake/FakeWorkspace.h"
#include "Pontil/ui/qml/QuickTheme.h"
#include "Pontil/ui/qml/UiModule.h"
#include "Pontil/ui/review/OffscreenScene.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/ModelTestSupport.h"
#include "tests/core/qml/OffscreenPanel.h"
#include "tests/support/Needs.h"
#include "tests/support/QuickItems.h"

Q_IMPORT_QML_PLUGIN(Pontil_SharePlugin)

namespace pontil {
namespace {

class MenuPanelQuick : public testing::Test {
  public:
    void SetUp() override {
        app.env.workspace = workspace;
        app.make();
        ASSERT_NO_FATAL_FAILURE(test::showPanel(engine, app.model, {}, view, scene));
    }
    void TearDown() override { test::closePanel(view, scene); }
    void connect(const std::string& id, const std::string& name, test::Pairing pairing,
                 DeviceType type = DeviceType::phone) {
        fakes.push_back(std::make_unique<test::FakeDevice>(
            test::FakeDeviceSetup{.id = id, .name = name, .type = type, .pairing = pairing}));
        app.model->components().connected->insert(fakes.back()->device);
        app.model->publish();
    }
    QQuickItem* slot(const char* kind) {
        return test::findItem(scene->root(), QString("slot_") + kind);
    }
    // The kinds with a slot, top to bottom, empty ones included: the
    // header, the middle's and the footer.
    QStringList slots() {
        render();
        QObject* repeater = scene->root()->findChild<QObject*>("panelSlots");
        QStringList kinds{slot("header")->property("kind").toString()};
        for (int i = 0; i < repeater->property("count").toInt(); ++i) {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem*, item),
                                      Q_ARG(int, i));
            // The header's and footer's keys keep empty places there.
            if (item->objectName() != "slot_") kinds << item->objectName().mid(5);
        }
        kinds << slot("footer")->property("kind").toString();
        return kinds;
    }
    // The first grab shows and lays out the panel; the second is taken at
    // the size it laid itself out to, once the cards have come in.
    QImage render() {
        scene->grab();
        // Past the cards' entrances, and the moment a device's card waits
        // before it takes a click.
        QTest::qWait(800);
        EXPECT_TRUE(test::guardsOpen(scene->root()));
        return scene->grab();
    }

    test::AppHarness app;
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    QQmlEngine engine;
    std::unique_ptr<MenuPanelView> view;
    std::unique_ptr<OffscreenScene> scene;
    std::vector<std::unique_ptr<test::FakeDevice>> fakes;
};

TEST_F(MenuPanelQuick, SlotsFollowThePlanAndKeepTheirItems) {
    EXPECT_EQ(slots(), (QStringList{"header", "searching", "playOnTv", "footer"}));
    QQuickItem* header = slot("header");
    connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1", "Pixel", test::Pairing::paired);
    // The fake phone reports every feature, messages among them.
    EXPECT_EQ(slots(), (QStringList{"header", "hero", "quickActions", "callAudio", "dropZone",
                                    "playOnTv", "footer"}));
    // The header stayed the same item: only what came or went changed.
    EXPECT_EQ(slot("header"), header);
    // The device cards are handed the focused device.
    for (const char* kind : {"hero", "quickActions"}) {
        auto* card = slot(kind)->property("item").value<QQuickItem*>();
        ASSERT_NE(card, nullptr) << kind;
        EXPECT_EQ(card->property("deviceId").toString(), "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1");
    }
}

TEST_F(MenuPanelQuick, TheMessagesTileCountsUnreadConversations) {
    const std::string phone = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";
    connect(phone, "Pixel", test::Pairing::paired);
    auto& store = *app.model->components().messages;
    ASSERT_EQ(store.deviceId, phone) << "the messages phone is attached on publishing";
    render();
    QQuickItem* tile = test::findItem(scene->root(), "tile_Messages");
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->property("subtitle").toString(), "Your texts");

    auto unread = [](int64_t id, int64_t thread) {
        SmsMessage m;
        m.id = id;
        m.threadId = thread;
        m.date = 1000 + id;
        m.isRead = false;
        return m;
    };
    // Three unread messages in two threads: two conversations.
    store.ingest({unread(1, 7), unread(2, 7), unread(3, 8)}, phone);
    render();
    tile = test::findItem(scene->root(), "tile_Messages");
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->property("subtitle").toString(), "2 unread");
}

TEST_F(MenuPanelQuick, EmptySlotsTakeNoRoomAndThePanelIsAsTallAsItsCards) {
    render();
    // The TV card comes with its own feature; until then its slot is empty.
    QQuickItem* tv = slot("playOnTv");
    ASSERT_NE(tv, nullptr);
    EXPECT_FALSE(tv->isVisible());
    const qreal header = slot("header")->height(), searching = slot("searching")->height(),
                footer = slot("footer")->height();
    EXPECT_GT(header, 0);
    EXPECT_GT(searching, 0);
    EXPECT_GT(footer, 0);
    // An empty slot takes neither room nor spacing; the middle is as tall
    // as its cards, between the header and the footer.
    QQuickItem* stack = test::findItem(scene->root(), "panelStack");
    EXPECT_EQ(stack->implicitHeight(), searching);
    EXPECT_EQ(scene->root()->implicitHeight(), header + 12 + searching + 12 + footer + 28);
    EXPECT_EQ(test::findItem(scene->root(), "panelScroll")->height(), searching);
    EXPECT_EQ(scene->root()->width(), 360);
}

TEST_F(MenuPanelQuick, BannersShowTheirTextsErrorFirst) {
    app.model->error = std::string("Could not start: address in use");
    app.model->localNetworkBlocked = true;
    app.model->fileNotices = std::vector<std::string>{"Could not read the settings file"};
    EXPECT_EQ(slots(), (QStringList{"header", "errorBanner", "fileBanner", "localNetworkBanner",
                                    "searching", "playOnTv", "footer"}));
    QQuickItem* text = test::findItem(slot("errorBanner"), "bannerText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(), "Could not start: address in use");
    QQuickItem* file = test::findItem(slot("fileBanner"), "bannerText");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->property("text").toString(), "Could not read the settings file");
    EXPECT_FALSE(test::findItem(slot("fileBanner"), "bannerAction")->isVisible());
    QQuickItem* action = test::findItem(slot("localNetworkBanner"), "bannerAction");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->property("text").toString(), "Open Settings");

    // Its action opens the desktop's firewall or network settings.
    EXPECT_EQ(workspace->networkSettingsOpens(), 0);
    const QPointF centre = action->mapToScene(QPointF(action->width() / 2, action->height() / 2));
    QTest::mouseClick(action->window(), Qt::LeftButton, {}, centre.toPoint());
    EXPECT_EQ(workspace->networkSettingsOpens(), 1);
}

// Taller than the room it is given (the screen's work area), the panel
// takes that height: the header and footer stay in place and the middle
// scrolls by wheel and by keys, so the last card and "Quit" stay in reach.
// Given room enough, it is as tall as its content and nothing scrolls.
TEST_F(MenuPanelQuick, ATallPanelScrollsItsMiddleBetweenAFixedHeaderAndFooter) {
    connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1", "Pixel", test::Pairing::paired);
    for (const char* id : {"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb2", "ccccccccccccccccccccccccccccccc3"})
        connect(id, std::string("Nearby ") + id[0], test::Pairing::none);
    app.model->error = std::string("Could not start: address in use");
    app.model->localNetworkBlocked = true;
    std::vector<Activity> recent;
    for (int i = 0; i < 5; ++i) {
        Activity file;
        file.kind = Activity::Kind::received;
        file.title = "File " + std::to_string(i) + ".pdf";
        file.detail = "From Pixel";
        file.url = "file:///tmp/File.pdf";
        file.date = std::chrono::system_clock::now();
        recent.push_back(file);
    }
    app.model->recent = recent;
    render();
    QQuickItem* root = scene->root();
    const qreal full = root->implicitHeight();
    ASSERT_GT(full, 700) << "the content is not taller than the room given below";
    auto* middle = qobject_cast<QQuickItem*>(test::findItem(root, "panelScroll"));
    ASSERT_NE(middle, nullptr);
    auto contentY = [&] { return middle->property("contentY").toReal(); };
    auto top = [&](const char* kind) { return slot(kind)->mapToScene({}).y(); };
    auto bottom = [&](QQuickItem* item) { return item->mapToScene({0, item->height()}).y(); };

    struct Case {
        const char* name;
        qreal room;
        bool scrolls;
    };
    const Case cases[] = {
        {"a 1280 x 800 screen's work area", 800 - 40 - 8, true},
        {"room to spare", full + 100, false},
        {"exactly the content", full, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        root->setProperty("maxHeight", c.room);
        render();
        const qreal height = root->height();
        EXPECT_EQ(height, c.scrolls ? c.room : full);
        EXPECT_EQ(middle->property("interactive").toBool(), c.scrolls);
        EXPECT_EQ(test::findItem(root, "panelScrollBar")->isVisible(), c.scrolls);
        EXPECT_EQ(top("header"), 14);
        EXPECT_EQ(bottom(slot("footer")), height - 14);
        if (!c.scrolls) {
            // Nothing to scroll: the keys leave the middle where it is.
            QTest::keyClick(root->window(), Qt::Key_End);
            EXPECT_EQ(contentY(), 0);
            continue;
        }
        // The last card lies below the middle's lower edge until scrolled.
        EXPECT_GT(bottom(slot("recent")), bottom(middle));

        // The wheel scrolls the middle, never the frame.
        const QPointF at = middle->mapToScene({middle->width() / 2, middle->height() / 2});
        QWheelEvent wheel(at, at, {}, {0, -120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QGuiApplication::sendEvent(root->window(), &wheel);
        EXPECT_TRUE(QTest::qWaitFor([&] { return contentY() > 0; }, 5000));
        EXPECT_EQ(top("header"), 14);

        // End brings the last card in whole, above the fixed footer, with
        // "Quit" still inside the panel; Home goes back; Page Down steps.
        QTest::keyClick(root->window(), Qt::Key_End);
        EXPECT_EQ(contentY(), middle->property("contentHeight").toReal() - middle->height());
        EXPECT_LE(bottom(slot("recent")), bottom(middle) + 0.5);
        EXPECT_EQ(bottom(slot("footer")), height - 14);
        EXPECT_LE(bottom(test::findItem(root, "quitButton")), height);
        for (auto appearance : {QuickTheme::Light, QuickTheme::Dark}) {
            QuickTheme::instance()->setAppearance(appearance);
            test::keepForReview(scene->grab(),
                                QString("menu-panel-tall-scrolled-") +
                                    (appearance == QuickTheme::Dark ? "dark" : "light"));
        }
        test::expectAllNamed(root->window(), "tall panel");
        QuickTheme::instance()->setAppearance(QuickTheme::Light);
        QTest::keyClick(root->window(), Qt::Key_Home);
        EXPECT_EQ(contentY(), 0);
        QTest::keyClick(root->window(), Qt::Key_PageDown);
        EXPECT_GT(contentY(), 0);
        QMetaObject::invokeMethod(root, "showTop");
        EXPECT_EQ(contentY(), 0);
        // A flow that reopens the panel on a card scrolls to it.
        QMetaObject::invokeMethod(root, "reveal", Q_ARG(QVariant, QString("recent")));
        EXPECT_GT(contentY(), 0);
        EXPECT_LE(bottom(slot("recent")), bottom(middle) + 0.5);
        EXPECT_GE(slot("recent")->mapToScene({}).y(), middle->mapToScene({}).y() - 0.5);
    }
}

// Each opening starts at the top: a control of the middle that Tab reached
// before the panel closed keeps the focus, but opening again does not
// scroll to it, and the device's name and status show.
TEST_F(MenuPanelQuick, EachOpeningStartsAtTheTopWhereverTheFocusWas) {
    connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1", "Pixel", test::Pairing::paired);
    render();
    QQuickItem* root = scene->root();
    ASSERT_NE(slot("hero"), nullptr);
    ASSERT_NE(slot("dropZone"), nullptr);
    // Room for the hero's top half only: the drop zone lies below.
    root->setProperty("maxHeight", slot("hero")->mapToScene({}).y() + 160);
    render();
    ASSERT_TRUE(root->property("scrolls").toBool());
    QQuickWindow* w = root->window();
    auto* middle = qobject_cast<QQuickItem*>(test::findItem(root, "panelScroll"));
    ASSERT_NE(middle, nullptr);
    auto contentY = [&] { return middle->property("contentY").toReal(); };
    auto heroShowsWhole = [&] {
        return slot("hero")->mapToScene({}).y() >= middle->mapToScene({}).y() - 0.5;
    };

    // Where the keyboard goes while the panel is closed.
    QQuickWindow elsewhere;
    elsewhere.resize(100, 100);
    elsewhere.show();

    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        // As the panel window opens: back to the top, shown, activated.
        QMetaObject::invokeMethod(root, "showTop");
        w->show();
        if (!test::activateForKeys(w))
            PONTIL_SKIP() << "the offscreen platform does not activate windows";
        QTest::qWait(100);
        EXPECT_EQ(contentY(), 0);
        EXPECT_TRUE(heroShowsWhole());
        EXPECT_FALSE(w->activeFocusItem() && slot("dropZone")->isAncestorOf(w->activeFocusItem()))
            << "the focus starts at the top too";

        // Tab down to the drop zone, which comes into view.
        bool reached = false;
        for (int i = 0; i < 40 && !reached; ++i) {
            QTest::keyClick(w, Qt::Key_Tab);
            reached = w->activeFocusItem() && slot("dropZone")->isAncestorOf(w->activeFocusItem());
        }
        ASSERT_TRUE(reached);
        EXPECT_EQ(test::spokenName(w->activeFocusItem()), "Drop files to send");
        EXPECT_GT(contentY(), 0);
        EXPECT_FALSE(heroShowsWhole());
        // Escape closes the panel.
        w->hide();
        if (!test::activateForKeys(&elsewhere)) PONTIL_SKIP() << "no other window takes the keys";
    }
}

// Tab walks the panel's controls with a ring on the focused one; Return
// and Space press it, Escape asks the window to close.
TEST_F(MenuPanelQuick, KeyboardWalksTheControlsAndPressesThem) {
    app.model->localNetworkBlocked = true;
    render();
    QQuickWindow* w = scene->root()->window();
    if (!test::activateForKeys(w))
        PONTIL_SKIP() << "the offscreen platform does not activate windows";
    QStringList reached;
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(w, Qt::Key_Tab);
        QQuickItem* focused = w->activeFocusItem();
        ASSERT_TRUE(focused);
        if (focused->objectName().isEmpty() || reached.contains(focused->objectName())) continue;
        reached << focused->objectName();
        QQuickItem* ring = test::findItem(focused, QStringLiteral("focusRing"));
        EXPECT_TRUE(ring && ring->isVisible()) << focused->objectName().toStdString();
    }
    for (const char* name : {"settingsButton", "bannerAction", "quitButton"})
        EXPECT_TRUE(reached.contains(name)) << name << " in " << reached.join(", ").toStdString();

    for (int i = 0; i < 40 && w->activeFocusItem()->objectName() != "bannerAction"; ++i)
        QTest::keyClick(w, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(w->activeFocusItem()->objectName(), "bannerAction");
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_EQ(workspace->networkSettingsOpens(), 1);
    QTest::keyClick(w, Qt::Key_Space);
    EXPECT_EQ(workspace->networkSettingsOpens(), 2);

    QSignalSpy closing(scene->root(), SIGNAL(closeRequested()));
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_EQ(closing.count(), 1);
}

// Whether some of `item` shows: inside `root` and inside every clipping
// item around it (the carousel shows one card and the edge of the next).
bool showsIn(QQuickItem* item, QQuickItem* root) {
    QRectF shown = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (QQuickItem* at = item->parentItem(); at; at = at->parentItem()) {
        if (!at->clip() && at != root) continue;
        shown &= at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
        if (shown.isEmpty()) return false;
        if (at == root) return true;
    }
    return false;
}

// Whether a screen reader walking `window`'s tree meets `item` as an
// element that holds the focus.
bool readerFindsFocused(QQuickWindow* window, QQuickItem* item) {
    const bool wasActive = QAccessible::isActive();
    QAccessible::setActive(true);
    QCoreApplication::processEvents();
    const std::function<bool(QAccessibleInterface*)> meets = [&](QAccessibleInterface* face) {
        if (!face) return false;
        if (face->object() == item) return bool(face->state().focused);
        for (int i = 0; i < face->childCount(); ++i)
            if (meets(face->child(i))) return true;
        return false;
    };
    const bool found = meets(QAccessible::queryAccessibleInterface(window));
    QAccessible::setActive(wasActive);
    return found;
}

// With two phones in the carousel, Tab stops only where a person sees a
// control and a screen reader hears one: inside the shown card and the
// panel's own bars, ringed, focused for the reader. The next phone's card,
// peeking in at the edge, is one stop ("Show Pixel"), its own controls
// none; the clipboard's badge, an indicator, is no stop.
TEST_F(MenuPanelQuick, InTheCarouselTabStopsOnlyAtControlsThatShow) {
    connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1", "Pixel", test::Pairing::paired);
    connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2", "Galaxy", test::Pairing::paired);
    ASSERT_TRUE(slots().contains("carousel"));
    QQuickItem* root = scene->root();
    QQuickWindow* w = root->window();
    if (!test::activateForKeys(w))
        PONTIL_SKIP() << "the offscreen platform does not activate windows";
    QStringList reached, faults;
    QQuickItem* first = nullptr;
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(w, Qt::Key_Tab);
        QQuickItem* focused = w->activeFocusItem();
        if (!focused || focused == root) {
            faults << "nowhere";
            continue;
        }
        if (focused == first) break;
        if (!first) first = focused;
        const QString name = focused->objectName() + " '" + test::spokenName(focused) + "'";
        reached << name;
        if (!showsIn(focused, root)) faults << name + ": out of sight";
        if (!test::focusRingShown(focused)) faults << name + ": no ring";
        if (!readerFindsFocused(w, focused)) faults << name + ": no focused element for a reader";
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString() << "\nTab reached "
                                  << reached.join(", ").toStdString();
    EXPECT_TRUE(reached.contains("peek 'Show Pixel'")) << reached.join(", ").toStdString();
}

// Pair pressed from the keyboard, the pairing done and its card replaced:
// the keyboard's focus is on a control of the device's card in its place,
// ringed, for Return and Space to reach. From the pairing card (the phone
// asked), and from "Also nearby" (this computer asks, a waiting card
// without controls stands in between, then the device accepts).
struct PairFrom {
    const char* name;
    test::Pairing pairing;
    const char* control;
};
void PrintTo(const PairFrom& from, std::ostream* out) {
    *out << from.name;
}
class MenuPanelPairing : public MenuPanelQuick, public testing::WithParamInterface<PairFrom> {};

TEST_P(MenuPanelPairing, AfterPairTheFocusIsOnTheControlInItsPlace) {
    const PairFrom& from = GetParam();
    if (from.pairing == test::Pairing::none)
        connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1", "Pixel", test::Pairing::paired);
    connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa3", "Living Room TV", from.pairing, DeviceType::tv);
    test::FakeDevice& tv = *fakes.back();
    render();
    QQuickWindow* w = scene->root()->window();
    if (!test::activateForKeys(w))
        PONTIL_SKIP() << "the offscreen platform does not activate windows";
    ASSERT_TRUE(test::tabTo(w, from.control, Qt::Key_Tab, 40))
        << test::focusedName(w).toStdString();
    QTest::keyClick(w, Qt::Key_Return);
    if (from.pairing == test::Pairing::none) {
        ASSERT_EQ(tv.device->pairState(), PairState::requested);
        render();
        tv.link->onPacket(NetworkPacket(
            PacketType::pair, JSONObject{{"pair", true}, {"timestamp", test::FakeDevice::kNow}}));
    }
    ASSERT_TRUE(tv.device->isPaired());
    app.model->publish();
    render();
    QQuickItem* focused = w->activeFocusItem();
    ASSERT_TRUE(focused && scene->root()->isAncestorOf(focused)) << "the focus fell to nowhere";
    bool inDeviceCard = false;
    for (const char* kind : {"hero", "carousel", "quickActions"})
        inDeviceCard |= slot(kind) && slot(kind)->isAncestorOf(focused);
    EXPECT_TRUE(inDeviceCard) << focused->objectName().toStdString() << " '"
                              << test::spokenName(focused).toStdString() << "'";
    EXPECT_TRUE(test::focusRingShown(focused)) << focused->objectName().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Pairings, MenuPanelPairing,
                         testing::Values(PairFrom{"PairingCard", test::Pairing::requestedByPeer,
                                                  "pair"},
                                         PairFrom{"AlsoNearby", test::Pairing::none, "action"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two phones ask to pair. The one answered with Pair, the next request's card
// comes in its place: the click or Return that comes again at once (a
// double-click, a Return typed again) answers nothing, and the keyboard is on
// the new card's "Not now", ringed; a Return once it has been seen answers
// nothing until the user turns to the card, then declines rather than
// pairs.
TEST_F(MenuPanelQuick, TheRequestInTheAnsweredOnesPlaceTakesNeitherClickNorKeyAtOnce) {
    struct Case {
        const char* name;
        bool mouse;
    } cases[] = {{"a double-click on Pair", true}, {"Return twice", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.clear();
        connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaab1", "Pixel", test::Pairing::requestedByPeer);
        connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaab2", "Galaxy", test::Pairing::requestedByPeer);
        render();
        QQuickWindow* w = scene->root()->window();
        if (!test::activateForKeys(w))
            PONTIL_SKIP() << "the offscreen platform does not activate windows";
        auto paired = [&] {
            int n = 0;
            for (const auto& fake : fakes) n += fake->device->isPaired();
            return n;
        };
        auto pairButton = [&] {
            QQuickItem* card = slot("pairing");
            return card ? test::findItem(card, "pair") : nullptr;
        };
        QQuickItem* pair = pairButton();
        ASSERT_TRUE(pair);
        const QPoint at = pair->mapToScene({pair->width() / 2, pair->height() / 2}).toPoint();
        if (c.mouse) {
            QTest::mouseClick(w, Qt::LeftButton, {}, at);
        } else {
            ASSERT_TRUE(test::tabTo(w, "pair", Qt::Key_Tab, 40))
                << test::focusedName(w).toStdString();
            QTest::keyClick(w, Qt::Key_Return);
        }
        ASSERT_EQ(paired(), 1);
        app.model->publish();
        QCoreApplication::processEvents();
        QQuickItem* next = pairButton();
        ASSERT_TRUE(next && next != pair) << "no next request's card";
        if (c.mouse) {
            // Laid out now, as by the time a second click comes.
            QMetaObject::invokeMethod(test::findItem(scene->root(), "panelStack"), "forceLayout");
            QTest::mouseClick(w, Qt::LeftButton, {},
                              next->mapToScene({next->width() / 2, next->height() / 2}).toPoint());
        } else {
            QTest::keyClick(w, Qt::Key_Return);
        }
        EXPECT_EQ(paired(), 1) << "the next request was paired at once";

        render();
        QQuickItem* focused = w->activeFocusItem();
        ASSERT_TRUE(focused && slot("pairing")->isAncestorOf(focused))
            << "the focus is on " << test::focusedName(w).toStdString();
        EXPECT_EQ(focused->objectName(), "notNow");
        EXPECT_TRUE(test::focusRingShown(focused));
        int declined = 0;
        auto countDeclined = [&] {
            declined = 0;
            for (const auto& fake : fakes)
                declined += fake->device->pairState() == PairState::notPaired;
        };
        // Seen, it still takes no key the user did not turn to it with: a
        // Return typed again once more answers nothing.
        ASSERT_TRUE(test::guardsOpen(slot("pairing")));
        QTest::keyClick(w, Qt::Key_Return);
        countDeclined();
        EXPECT_EQ(paired(), 1);
        EXPECT_EQ(declined, 0) << "a Return the user did not aim at the card declined";
        // Turned to with the keyboard (Tab there and back), Return declines.
        ASSERT_TRUE(test::tabTo(w, "pair"));
        ASSERT_TRUE(test::tabTo(w, "notNow", Qt::Key_Backtab));
        QTest::keyClick(w, Qt::Key_Return);
        countDeclined();
        EXPECT_EQ(paired(), 1);
        EXPECT_EQ(declined, 1) << "Return on the card turned to did not decline";
    }
}

TEST_F(MenuPanelQuick, FooterNamesThisComputerAndKeepsQuitVisible) {
    QQuickItem* name = test::findItem(scene->root(), "footerName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->property("text").toString(),
              "This computer: " + QString::fromStdString(app.model->identity().deviceName));
    QQuickItem* quit = test::findItem(scene->root(), "quitButton");
    EXPECT_LE(quit->mapToItem(scene->root(), QPointF(quit->width(), 0)).x(), 360 - 14);
}

TEST_F(MenuPanelQuick, GearAndRecentRowsShowTheirTooltipsOnHover) {
    Activity received;
    received.kind = Activity::Kind::received;
    received.title = "Recipe.pdf";
    received.detail = "From Pixel";
    received.url = "file:///tmp/Recipe.pdf";
    received.date = std::chrono::system_clock::now();
    Activity text;
    text.kind = Activity::Kind::text;
    text.title = "See you at eight";
    text.detail = "From Pixel";
    text.date = received.date;
    app.model->recent = std::vector<Activity>{received, text};
    render();

    QQuickItem* gear = test::findItem(scene->root(), "settingsButton");
    ASSERT_NE(gear, nullptr);
    QObject* tip = test::hoverUntilTooltip(gear);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->property("text").toString(), "Settings");

    // A row's tooltip says what a click does; over the row's "Show" button
    // only the button's own shows.
    struct Case {
        QString row;
        const char* inside;  // the row's body, or its button
        const char* tooltip;
    };
    const Case cases[] = {
        {QString::fromStdString(text.id), "rowBody", "Show more"},
        {QString::fromStdString(received.id), "rowBody", "Open"},
        {QString::fromStdString(received.id), "trailingButton", "Show in Files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tooltip);
        QQuickItem* row = test::findItem(scene->root(), "recent-" + c.row);
        ASSERT_NE(row, nullptr);
        QQuickItem* target = test::findItem(row, c.inside);
        ASSERT_NE(target, nullptr);
        tip = test::hoverUntilTooltip(target);
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->property("text").toString(), QString(c.tooltip));
        QObject* rowTip = test::findItem(row, "rowBody")->findChild<QObject*>("hoverTip");
        if (QString(c.inside) != "rowBody") {
            EXPECT_FALSE(rowTip->property("visible").toBool());
        }
    }
}

struct RenderState {
    const char* name;
    std::function<void(MenuPanelQuick&)> setUp;
};

// The texts shown, each with "\u2026" where it was cut short.
QStringList cutTexts(QQuickItem* item) {
    QStringList cut;
    if (!item->isVisible()) return cut;
    if (item->inherits("QQuickText") && item->property("truncated").toBool())
        cut << item->property("text").toString() + "\u2026";
    for (QQuickItem* child : item->childItems()) cut << cutTexts(child);
    return cut;
}

// Every text the panel shows in these states fits at the desktop's default
// font: a short subtitle or status line is never cut.
TEST_F(MenuPanelQuick, ItsTextsFitAtTheDefaultFont) {
    using namespace std::chrono_literals;
    const RenderState states[] = {
        {"a phone whose clipboard synced 13 minutes ago",
         [](MenuPanelQuick& t) {
             t.connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1", "Pixel", test::Pairing::paired);
             t.app.model->clipboardSyncedAt = std::chrono::system_clock::now() - 13min;
         }},
        {"a TV that opens links",
         [](MenuPanelQuick& t) {
             t.connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa3", "Living Room", test::Pairing::paired,
                       DeviceType::tv);
         }},
        {"a stranger that takes PontDrop",
         [](MenuPanelQuick& t) {
             t.connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1", "Pixel", test::Pairing::paired);
             t.connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2", "Galaxy", test::Pairing::none);
             auto states = *t.app.model->devices;
             for (auto& d : states) d.canPontDrop = true;
             t.app.model->devices = states;
         }},
    };
    // What each state is here for.
    const char* shown[] = {"tile_Clipboard", "tile_Open link",
                           "nearby-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2"};
    for (size_t i = 0; i < std::size(states); ++i) {
        SCOPED_TRACE(states[i].name);
        TearDown();
        fakes.clear();
        app.dropModel();
        SetUp();
        states[i].setUp(*this);
        render();
        QQuickItem* holder = test::findItem(scene->root(), shown[i]);
        ASSERT_TRUE(holder && holder->isVisible());
        EXPECT_EQ(cutTexts(scene->root()).join(" | ").toStdString(), "");
    }
}

TEST_F(MenuPanelQuick, RenderTheReviewStatesLightAndDark) {
    const RenderState states[] = {
        {"no-devices", [](MenuPanelQuick&) {}},
        {"paired-phone",
         [](MenuPanelQuick& t) {
             t.connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1", "Pixel", test::Pairing::paired);
         }},
        {"pairing",
         [](MenuPanelQuick& t) {
             t.connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2", "Galaxy",
                       test::Pairing::requestedByPeer);
         }},
        {"pontdrop-ask",
         [](MenuPanelQuick& t) {
             PontDropAsk ask;
             ask.offer.id = "offer-1";
             ask.offer.text = "https://example.org/recipe";
             ask.deviceName = "Kitchen Tablet";
             ask.deviceType = DeviceType::tablet;
             t.app.model->pontDropAsks = std::vector<PontDropAsk>{ask};
         }},
        {"transfer",
         [](MenuPanelQuick& t) {
             t.connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1", "Pixel", test::Pairing::paired);
             Activity sending;
             sending.kind = Activity::Kind::sending;
             sending.title = "Holiday.mov";
             sending.detail = "To Pixel";
             sending.progress = TransferProgress::Snapshot{40'000'000, 100'000'000, 5'000'000,
                                                           std::chrono::seconds(12)};
             t.app.model->recent = std::vector<Activity>{sending};
         }},
    };
    for (const auto& state : states) {
        TearDown();
        fakes.clear();
        app.dropModel();
        SetUp();
        state.setUp(*this);
        for (auto appearance : {QuickTheme::Light, QuickTheme::Dark}) {
            QuickTheme::instance()->setAppearance(appearance);
            const QImage image = render();
            ASSERT_EQ(image.width(), 360) << state.name;
            EXPECT_GT(image.height(), 60) << state.name;
            test::keepForReview(
                image, QString("menu-panel-%1-%2")
                           .arg(state.name, appearance == QuickTheme::Dark ? "dark" : "light"));
        }
        test::expectAllNamed(scene->root()->window(), state.name);
    }
}

// The picker's model: devices and published members the test sets.
struct PickerModel : SharePicker::Model {
    Published<std::optional<std::string>> primary;
    Published<std::map<std::string, PontDropSend>> sends;
    Published<std::vector<DeviceState>> connected;
    std::vector<std::string> sent;

    Published<std::optional<std::string>>* primaryId() override { return &primary; }
    Published<std::map<std::string, PontDropSend>>* pontDropSends() override { return &sends; }
    Published<std::vector<DeviceState>>* devices() override { return &connected; }
    bool pontDrop(const std::vector<std::filesystem::path>&, const std::optional<std::string>&,
                  const std::string&) override {
        return true;
    }
    void cancelPontDrop(const std::string&) override {}
    void send(const ShareRequest&, const DeviceState& d) override { sent.push_back(d.id); }
};

DeviceState device(std::string id, std::string name, DeviceType type, PairState state) {
    DeviceState d;
    d.id = std::move(id);
    d.name = std::move(name);
    d.type = type;
    d.pairState = state;
    d.isPaired = state == PairState::paired;
    d.canPontDrop = true;
    return d;
}

class SharePickerQuick : public testing::Test {
  protected:
    void SetUp() override {
        auto owned = std::make_unique<PickerModel>();
        model = owned.get();
        model->connected = {device("p", "Ada's Pixel", DeviceType::phone, PairState::paired),
                            device("l", "Work Laptop", DeviceType::laptop, PairState::notPaired)};
        picker = std::make_unique<SharePicker>(std::move(owned), queue);
        UiModule::prepare(engine);
        window = std::make_shared<QuickSharePickerWindow>(engine, *picker);
        picker->setWindow(window);
    }
    void TearDown() override {
        picker->setWindow(nullptr);
        window.reset();
    }
    QQuickItem* item(const QString& name) {
        return test::findItem(window->window()->contentItem(), name);
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    PickerModel* model = nullptr;
    std::unique_ptr<SharePicker> picker;
    QQmlEngine engine;
    std::shared_ptr<QuickSharePickerWindow> window;
};

TEST_F(SharePickerQuick, WindowShowsTheRequestAndItsRowsAndCloses) {
    ShareRequest request;
    request.files = {"/x/IMG_1.JPG", "/x/IMG_2.heic"};
    picker->show(request);
    QQuickWindow* w = window->window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->title(), "Send with Pontil");
    EXPECT_EQ(w->width(), 340);
    EXPECT_TRUE(w->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(item("requestTitle")->property("text").toString(), "2 photos");
    ASSERT_NE(item("row_p"), nullptr);
    ASSERT_NE(item("row_l"), nullptr);
    EXPECT_EQ(test::findItem(item("row_l"), "rowStatus")->property("text").toString(),
              "They'll be asked to accept");
    // Paired first.
    EXPECT_LT(item("row_p")->mapToScene({0, 0}).y(), item("row_l")->mapToScene({0, 0}).y());
    // A screen reader reads what is shared, and each device with its
    // status line.
    EXPECT_EQ(test::readerView(item("row_p")).description, "Paired");
    EXPECT_EQ(test::readerView(item("row_l")).description, "They'll be asked to accept");
    EXPECT_EQ(test::unreadTexts(w->contentItem()).join(", ").toStdString(), "");

    QMetaObject::invokeMethod(window.get(), "pick", Q_ARG(QString, "p"));
    EXPECT_EQ(model->sent, (std::vector<std::string>{"p"}));
    EXPECT_EQ(test::findItem(item("row_p"), "rowStatus")->property("text").toString(), "Sent");
    EXPECT_NE(test::findItem(item("row_p"), "trailing_sent"), nullptr);
    queue->advance(std::chrono::milliseconds(1200));
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(picker->isWatching());

    // The same window comes back for the next hand-over.
    picker->show(request);
    EXPECT_EQ(window->window(), w);
    EXPECT_TRUE(w->isVisible());

    // With no device to list it searches, and says so to a screen reader.
    model->connected.update([](auto& list) { list.clear(); });
    QCoreApplication::processEvents();
    ASSERT_TRUE(item("searching")->isVisible());
    EXPECT_EQ(test::unreadTexts(w->contentItem()).join(", ").toStdString(), "");
}

TEST_F(SharePickerQuick, EscapeIsCancel) {
    picker->show(ShareRequest{{}, {"hello there"}});
    QQuickWindow* w = window->window();
    w->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, 5000));
    EXPECT_FALSE(picker->isWatching());
}

// From the keyboard alone: Tab and Shift+Tab walk the devices and Cancel
// with a ring on the focused one, Up and Down step through the devices,
// Space and Return send to the focused one or cancel. Every control it
// reaches has a name a screen reader reads.
TEST_F(SharePickerQuick, KeyboardWalksTheDevicesAndSends) {
    using Keys = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;
    const auto tab = std::pair{Qt::Key_Tab, Qt::KeyboardModifiers{}};
    const auto back = std::pair{Qt::Key_Backtab, Qt::KeyboardModifiers{Qt::ShiftModifier}};
    auto key = [](Qt::Key k) { return std::pair{k, Qt::KeyboardModifiers{}}; };
    const auto up = key(Qt::Key_Up), down = key(Qt::Key_Down);
    struct Case {
        const char* name;
        Keys keys;
        const char* focused;  // before the last key
        std::vector<std::string> sent;
        bool closes;
    } cases[] = {
        {"Tab, Space", {tab, key(Qt::Key_Space)}, "row_p", {"p"}, false},
        {"Tab, Return", {tab, key(Qt::Key_Return)}, "row_p", {"p"}, false},
        {"Tab, Down, Return", {tab, down, key(Qt::Key_Return)}, "row_l", {"l"}, false},
        {"Down stops at the last", {tab, down, down, key(Qt::Key_Return)}, "row_l", {"l"}, false},
        {"Down, Up, Space", {tab, down, up, key(Qt::Key_Space)}, "row_p", {"p"}, false},
        {"Up stops at the first", {tab, up, key(Qt::Key_Space)}, "row_p", {"p"}, false},
        {"Tab thrice is Cancel", {tab, tab, tab, key(Qt::Key_Return)}, "cancelButton", {}, true},
        {"Shift+Tab is Cancel", {back, key(Qt::Key_Space)}, "cancelButton", {}, true},
    };
    model->connected.update([](auto& list) {
        list[1].pairState = PairState::paired;
        list[1].isPaired = true;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->sent.clear();
        picker->show(ShareRequest{{}, {"hello there"}});
        QQuickWindow* w = window->window();
        w->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        for (size_t i = 0; i + 1 < c.keys.size(); ++i)
            QTest::keyClick(w, c.keys[i].first, c.keys[i].second);
        QQuickItem* focused = w->activeFocusItem();
        ASSERT_TRUE(focused);
        EXPECT_EQ(focused->objectName(), c.focused);
        QQuickItem* ring = test::findItem(focused, QStringLiteral("focusRing"));
        EXPECT_TRUE(ring && ring->isVisible());
        QTest::keyClick(w, c.keys.back().first, c.keys.back().second);
        QCoreApplication::processEvents();
        EXPECT_EQ(model->sent, c.sent);
        EXPECT_EQ(!w->isVisible(), c.closes);
        window->close();
        QCoreApplication::processEvents();
    }
    // Every control Tab reaches is a named button.
    picker->show(ShareRequest{{}, {"hello there"}});
    QQuickWindow* w = window->window();
    w->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(w, Qt::Key_Tab);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w->activeFocusItem());
        ASSERT_TRUE(face);
        EXPECT_EQ(face->role(), QAccessible::Button);
        names << face->text(QAccessible::Name);
    }
    EXPECT_EQ(names, (QStringList{"Ada's Pixel", "Work Laptop", "Cancel"}));
}

TEST_F(SharePickerQuick, RenderTheWindowLightAndDark) {
    ShareRequest request;
    request.files = {"/x/Quarterly report.pdf"};
    picker->show(request);
    model->connected.update([](auto& list) {
        list.push_back(device("t", "Living Room", DeviceType::tablet, PairState::notPaired));
    });
    picker->pick(model->connected->back());
    model->sends = std::map<std::string, PontDropSend>{
        {"t", PontDropSend{"o1", PontDropSend::Stage::waiting, std::nullopt, std::nullopt}}};
    // The window follows its content as the third row comes in (a frame
    // lays the rows out; the fitter resizes the window after it).
    window->window()->grabWindow();
    QQuickItem* content = window->window()->contentItem()->childItems().first();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->window()->height() == qCeil(content->implicitHeight()); }, 5000));
    EXPECT_NE(item("cancelButton"), nullptr);
    for (auto appearance : {QuickTheme::Light, QuickTheme::Dark}) {
        QuickTheme::instance()->setAppearance(appearance);
        const QImage image = window->window()->grabWindow();
        EXPECT_EQ(image.width() / image.devicePixelRatio(), 340);
        test::keepForReview(
            image,
            QString("share-picker-%1").arg(appearance == QuickTheme::Dark ? "dark" : "light"));
    }
    test::expectAllNamed(window->window(), "share picker");
    QuickTheme::instance()->setAppearance(QuickTheme::Light);
    EXPECT_EQ(test::findItem(item("row_t"), "rowStatus")->property("text").toString(),
              "Waiting for them to accept…");
    EXPECT_NE(test::findItem(item("row_t"), "trailing_stopAsking"), nullptr);
}

// The picker over the application's own model, on the virtual clock: the
// window lists devices as they connect and leave while it is open.
class SharePickerFollows : public testing::Test {
  protected:
    static constexpr const char* kPhone = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";
    static constexpr const char* kLaptop = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2";
    static constexpr const char* kTablet = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa3";
    static constexpr const char* kNoDrop = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa4";

    void SetUp() override {
        app.make();
        auto deliver = [this](const ShareRequest&, const DeviceState& d) { sent.push_back(d.id); };
        picker = std::make_unique<SharePicker>(
            SharePicker::Model::of(app.model, deliver), app.queue,
            [q = app.queue] { return std::chrono::steady_clock::time_point(q->now()); });
        UiModule::prepare(engine);
        window = std::make_shared<QuickSharePickerWindow>(engine, *picker);
        picker->setWindow(window);
    }
    void TearDown() override {
        picker->setWindow(nullptr);
        window.reset();
        picker.reset();
    }
    // A new model, picker and window, for the next case of a table.
    void restart() {
        TearDown();
        fakes.clear();
        sent.clear();
        app.dropModel();
        SetUp();
    }
    void connect(const std::string& id, const std::string& name, test::Pairing pairing,
                 std::vector<std::string> without = {}) {
        auto& fake = fakes[id];
        fake = std::make_unique<test::FakeDevice>(test::FakeDeviceSetup{
            .id = id, .name = name, .pairing = pairing, .withoutIncoming = std::move(without)});
        app.model->components().connected->insert(fake->device);
        app.model->publish();
        app.queue->runPending();
    }
    void leave(const std::string& id) {
        app.model->components().connected->remove(fakes.at(id)->device);
        app.model->publish();
        app.queue->runPending();
    }
    void at(std::chrono::milliseconds sinceShown) {
        app.queue->advance(sinceShown - app.queue->now() + shownAt);
        app.queue->runPending();
    }
    void show() {
        picker->show(ShareRequest{{}, {"note.txt"}});
        shownAt = app.queue->now();
    }
    QQuickItem* item(const QString& name) {
        return test::findItem(window->window()->contentItem(), name);
    }
    // The listed devices as drawn, top to bottom; the search shows while
    // there are none.
    std::vector<std::string> listed() {
        std::vector<std::string> names;
        for (QQuickItem* child : item("targets")->childItems())
            if (child->objectName().startsWith("row_"))
                names.push_back(
                    test::findItem(child, "rowName")->property("text").toString().toStdString());
        EXPECT_EQ(item("searching")->isVisible(), names.empty());
        EXPECT_EQ(item("targets")->isVisible(), !names.empty());
        return names;
    }

    test::AppHarness app;
    QQmlEngine engine;
    std::unique_ptr<SharePicker> picker;
    std::shared_ptr<QuickSharePickerWindow> window;
    std::map<std::string, std::unique_ptr<test::FakeDevice>> fakes;
    std::vector<std::string> sent;
    std::chrono::steady_clock::duration shownAt{};
};

TEST_F(SharePickerFollows, TheListFollowsDevicesComingAndGoing) {
    using namespace std::chrono_literals;
    struct Step {
        const char* what;
        std::chrono::milliseconds at;
        std::function<void()> change;
        std::vector<std::string> listed;
    } steps[] = {
        {"opened with no device", 0s, [] {}, {}},
        {"the paired phone comes back after the first seconds",
         15s,
         [&] { connect(kPhone, "Pixel", test::Pairing::paired); },
         {"Pixel"}},
        {"an unpaired computer that takes PontDrop",
         28s,
         [&] { connect(kLaptop, "Work Laptop", test::Pairing::none); },
         {"Pixel", "Work Laptop"}},
        {"an unpaired one that does not is left out",
         29s,
         [&] {
             connect(kNoDrop, "Old Phone", test::Pairing::none,
                     {std::string(PacketType::pontDropRequest)});
         },
         {"Pixel", "Work Laptop"}},
        {"the phone leaves", 30s, [&] { leave(kPhone); }, {"Work Laptop"}},
        {"and comes back",
         31s,
         [&] { connect(kPhone, "Pixel", test::Pairing::paired); },
         {"Pixel", "Work Laptop"}},
        {"both leave",
         32s,
         [&] {
             leave(kPhone);
             leave(kLaptop);
         },
         {}},
    };
    show();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        at(step.at);
        step.change();
        EXPECT_EQ(listed(), step.listed);
    }
    // The primary phone came after the first ten seconds: nothing went by
    // itself, and the window waits for the user.
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(window->window()->isVisible());
}

TEST_F(SharePickerFollows, OnlyAPrimaryPhoneWithinTheFirstTenSecondsIsPicked) {
    using namespace std::chrono_literals;
    struct Case {
        std::chrono::milliseconds at;
        std::vector<std::string> sent;
    } cases[] = {{4s, {kPhone}}, {9900ms, {kPhone}}, {10s, {}}, {12s, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at.count());
        restart();
        show();
        at(c.at);
        connect(kPhone, "Pixel", test::Pairing::paired);
        EXPECT_EQ(listed(), std::vector<std::string>{"Pixel"});
        EXPECT_EQ(sent, c.sent);
        at(c.at + 1200ms);
        EXPECT_EQ(window->window()->isVisible(), c.sent.empty());
    }
}

// The keyboard stays on its device as others come and go; when its device
// leaves, it goes to the row now in that place, else the last row, and to
// Cancel once none is left.
TEST_F(SharePickerFollows, TheKeyboardStaysOnItsDevice) {
    const QString phone = QString("row_") + kPhone, laptop = QString("row_") + kLaptop;
    struct Step {
        const char* what;
        std::optional<Qt::Key> key;  // pressed first
        std::function<void()> change;
        std::vector<std::string> listed;
        QString focused;
    } steps[] = {
        {"a device comes above the focused one",
         std::nullopt,
         [&] { connect(kTablet, "Tablet", test::Pairing::none); },
         {"Pixel", "Tablet", "Work Laptop"},
         laptop},
        {"Up to it, and it leaves: the row below takes its place",
         Qt::Key_Up,
         [&] { leave(kTablet); },
         {"Pixel", "Work Laptop"},
         laptop},
        {"the last row leaves", std::nullopt, [&] { leave(kLaptop); }, {"Pixel"}, phone},
        {"none is left", std::nullopt, [&] { leave(kPhone); }, {}, "cancelButton"},
    };
    // Past the automatic pick, so the phone stays in the list.
    show();
    at(std::chrono::seconds(11));
    connect(kPhone, "Pixel", test::Pairing::paired);
    connect(kLaptop, "Work Laptop", test::Pairing::none);
    QQuickWindow* w = window->window();
    w->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_Tab);
    QTest::keyClick(w, Qt::Key_Down);
    ASSERT_EQ(w->activeFocusItem()->objectName(), laptop);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.key) QTest::keyClick(w, *step.key);
        step.change();
        EXPECT_EQ(listed(), step.listed);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return w->activeFocusItem() && w->activeFocusItem()->objectName() == step.focused;
            },
            5000));
        // With its ring, as the keyboard put it there.
        QQuickItem* ring = test::findItem(w->activeFocusItem(), QStringLiteral("focusRing"));
        EXPECT_TRUE(ring && ring->isVisible());
    }
    EXPECT_TRUE(sent.empty());
}

// A row that came while the window was open takes the mouse's click over
// its whole card.
TEST_F(SharePickerFollows, AClickOnARowSends) {
    show();
    at(std::chrono::seconds(11));
    connect(kPhone, "Pixel", test::Pairing::paired);
    window->window()->grabWindow();
    QQuickItem* row = item(QString("row_") + kPhone);
    ASSERT_TRUE(row);
    test::clickItem(row);
    EXPECT_EQ(sent, std::vector<std::string>{kPhone});
}

}  // namespace
}  // namespace pontil

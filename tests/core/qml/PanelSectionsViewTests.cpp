// The drop zone, the nearby and recent lists and the PontDrop views drawn
// offscreen from a real model, with Qt's own drag-and-drop events sent to
// the window and the presses recorded.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMimeData>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>
#include <fstream>

#include "Pontil/panel/qml/PanelSections.h"
#include "Pontil/platform/fake/FakeWorkspace.h"
// The look's headers use Qt's `signals` keyword, which the model's programs
// turn off (the kit has members of that name).
#define signals Q_SIGNALS
#include "Pontil/ui/qml/QuickTheme.h"
#include "Pontil/ui/qml/UiModule.h"
#undef signals
#include "Pontil/ui/review/OffscreenScene.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/ModelTestSupport.h"
#include "tests/panel/RecordingActions.h"
#include "tests/support/QuickItems.h"
#include "tests/support/TestFiles.h"

Q_IMPORT_QML_PLUGIN(Pontil_PanelPlugin)

namespace pontil {
namespace {

using Paths = std::vector<std::filesystem::path>;
using test::RecordingActions;

class NoTypes final : public MimeTypes {
  public:
    std::vector<std::string> forExtension(std::string_view) const override { return {}; }
};

const QList<QUrl> kMixedDrop = {
    QUrl("file:///home/ann/b.pdf"),     QUrl("https://example.com/x.pdf"),
    QUrl("file://nas/share/c.txt"),     QUrl("::garbage::"),
    QUrl("file:///home/ann/a%20b.png"),
};

class PanelSectionsQuick : public testing::Test {
  protected:
    void SetUp() override {
        app.make();
        sections = std::make_unique<PanelSections>(PanelSections::Setup{
            app.model, actions, workspace, app.queue, std::make_shared<NoTypes>()});
        UiModule::prepare(engine);
        engine.rootContext()->setContextProperty("panelSections", sections.get());
    }
    void TearDown() override {
        QuickTheme::instance()->setAppearance(QuickTheme::Light);
        scene.reset();
        sections.reset();
    }
    QQuickItem* load(const QByteArray& body) {
        QString error;
        scene = OffscreenScene::fromSource(
            engine, "import QtQuick\nimport Pontil.Ui\nimport Pontil.Panel\n" + body, &error);
        EXPECT_TRUE(scene) << error.toStdString();
        if (!scene) return nullptr;
        scene->grab();
        return scene->root();
    }
    // The rows are made anew for every change; the old ones go at the next
    // turn of the event loop.
    void settle() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        scene->grab();
    }
    QQuickItem* item(const QString& name) {
        QQuickItem* found = test::findItem(scene->root(), name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QPoint centre(QQuickItem* i) {
        return i->mapToScene({i->width() / 2, i->height() / 2}).toPoint();
    }
    void click(QQuickItem* i) {
        QTest::mouseClick(scene->root()->window(), Qt::LeftButton, {}, centre(i));
    }
    // A drag of `urls` entering at `at`; whether the window took it.
    bool dragEnter(const QList<QUrl>& urls, QPoint at) {
        mime = std::make_unique<QMimeData>();
        mime->setUrls(urls);
        QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(scene->root()->window(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(scene->root()->window(), &move);
        return move.isAccepted();
    }
    void drop(QPoint at) {
        QDropEvent event(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(scene->root()->window(), &event);
    }
    void dragLeave() {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(scene->root()->window(), &leave);
    }
    void connect(const std::string& id, const std::string& name, test::Pairing pairing) {
        fakes.push_back(std::make_unique<test::FakeDevice>(
            test::FakeDeviceSetup{.id = id, .name = name, .pairing = pairing}));
        app.model->components().connected->insert(fakes.back()->device);
        app.model->publish();
    }
    static Activity activity(Activity::Kind kind, std::string title,
                             std::optional<TransferProgress::Snapshot> progress = {}) {
        Activity a;
        a.kind = kind;
        a.title = std::move(title);
        a.detail = "From Pixel";
        a.date = std::chrono::system_clock::now() - std::chrono::seconds(10);
        a.progress = progress;
        return a;
    }

    test::AppHarness app;
    std::shared_ptr<RecordingActions> actions = std::make_shared<RecordingActions>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::unique_ptr<PanelSections> sections;
    QQmlEngine engine;
    std::unique_ptr<OffscreenScene> scene;
    std::unique_ptr<QMimeData> mime;
    std::vector<std::unique_ptr<test::FakeDevice>> fakes;
};

class DropZoneQuick : public PanelSectionsQuick {};
class NearbyListQuick : public PanelSectionsQuick {};
class RecentListViewQuick : public PanelSectionsQuick {};
class PontDropReceivingQuick : public PanelSectionsQuick {};

TEST_F(DropZoneQuick, ADroppedMixedListSendsOnlyTheLocalFilesInOrder) {
    ASSERT_TRUE(
        load("DropZone { objectName: \"zone\"; width: 320; sections: panelSections;"
             " deviceId: \"phone-1\" }"));
    QQuickItem* zone = scene->root();
    ASSERT_TRUE(dragEnter(kMixedDrop, centre(zone)));
    EXPECT_TRUE(zone->property("targeted").toBool());
    scene->grab();
    EXPECT_EQ(item("zoneText")->property("text").toString(), "Release to send");
    drop(centre(zone));
    EXPECT_FALSE(zone->property("targeted").toBool());
    EXPECT_EQ(actions->calls,
              std::vector<std::string>{"sendFiles phone-1 /home/ann/b.pdf /home/ann/a b.png"});
}

TEST_F(DropZoneQuick, AWebOnlyDragIsRefusedAndAClickOpensTheChooser) {
    ASSERT_TRUE(load("DropZone { width: 320; sections: panelSections; deviceId: \"phone-1\" }"));
    QQuickItem* zone = scene->root();
    EXPECT_FALSE(
        dragEnter({QUrl("https://example.com/a.png"), QUrl("http://example.org/")}, centre(zone)));
    EXPECT_FALSE(zone->property("targeted").toBool());
    scene->grab();
    EXPECT_EQ(item("zoneText")->property("text").toString(), "Drop files to send");
    dragLeave();
    click(zone);
    EXPECT_EQ(actions->calls, std::vector<std::string>{"chooseFiles phone-1"});
}

TEST_F(NearbyListQuick, ADroppableRowOffersDroppedFilesAndAWaitingOfferPulses) {
    const std::string stranger = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";
    connect(stranger, "Pixel", test::Pairing::none);
    auto states = *app.model->devices;
    ASSERT_EQ(states.size(), 1u);
    states[0].canPontDrop = true;  // what its feature list would announce
    app.model->devices = states;
    ASSERT_TRUE(
        load(QByteArray("NearbyList { width: 340; sections: panelSections; deviceIds: [\"") +
             stranger.c_str() + "\"] }"));
    QQuickItem* row = item(QString::fromStdString("nearby-" + stranger));
    ASSERT_TRUE(row);
    EXPECT_EQ(item("status")->property("text").toString(), "Not paired yet. Drop files to send.");
    EXPECT_FALSE(item("radar")->isVisible());

    ASSERT_TRUE(dragEnter(kMixedDrop, centre(row)));
    drop(centre(row));
    EXPECT_EQ(actions->calls, std::vector<std::string>{"pontDrop " + stranger +
                                                       " /home/ann/b.pdf /home/ann/a b.png"});

    // The user has seen the list as it is now.
    ASSERT_TRUE(test::guardsOpen(scene->root()));
    click(item("action"));
    EXPECT_EQ(actions->calls.back(), "requestPair " + stranger);

    app.model->pontDropSends = std::map<std::string, PontDropSend>{
        {stranger, PontDropSend{"offer-1", PontDropSend::Stage::waiting, {}, {}}}};
    settle();
    EXPECT_TRUE(item("radar")->isVisible());
    EXPECT_EQ(item("status")->property("text").toString(), "Waiting for them to accept\u2026");
    ASSERT_TRUE(test::guardsOpen(scene->root()));
    click(item("stopButton"));
    EXPECT_EQ(actions->calls.back(), "cancelPontDrop " + stranger);
}

// A device that appears or leaves moves the rows: the Pair that slid under
// the pointer takes no click for the guard time; once the rows have been
// seen as they are, a click pairs the device now there.
TEST_F(NearbyListQuick, APairThatSlidUnderTheClickTakesItOnlyOnceSeen) {
    const std::string pixel = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1",
                      tab = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2";
    connect(pixel, "Pixel", test::Pairing::none);
    connect(tab, "Tab", test::Pairing::none);
    struct Case {
        const char* name;
        std::vector<std::string> before, after;
        // Whose Pair is aimed at, and whose comes under the pointer.
        std::string aimed, slid;
    } cases[] = {
        {"one appears above", {tab}, {pixel, tab}, tab, pixel},
        {"one above leaves", {pixel, tab}, {tab}, pixel, tab},
    };
    auto ids = [](const std::vector<std::string>& list) {
        QVariantList ids;
        for (const auto& id : list) ids.push_back(QString::fromStdString(id));
        return ids;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load("NearbyList { width: 340; sections: panelSections }"));
        scene->root()->setProperty("deviceIds", ids(c.before));
        settle();
        ASSERT_TRUE(test::guardsOpen(scene->root()));
        auto button = [&](const std::string& id) {
            return test::findItem(item(QString::fromStdString("nearby-" + id)), "action");
        };
        const QPoint at = centre(button(c.aimed));
        actions->calls.clear();
        scene->root()->setProperty("deviceIds", ids(c.after));
        settle();
        ASSERT_EQ(centre(button(c.slid)), at);
        QTest::mouseClick(scene->root()->window(), Qt::LeftButton, {}, at);
        EXPECT_TRUE(actions->calls.empty()) << actions->calls.front();
        ASSERT_TRUE(test::guardsOpen(scene->root()));
        QTest::mouseClick(scene->root()->window(), Qt::LeftButton, {}, at);
        EXPECT_EQ(actions->calls, std::vector<std::string>{"requestPair " + c.slid});
    }
}

// A device's packet moves a list's rows under the pointer: a card appears
// above the list, a new row comes in on top, or the device a control sends
// to changes. The control now under the pointer takes no click for the
// guard time; once seen, a click acts on what is there, at once.
TEST_F(PanelSectionsQuick, AControlMovedOrRetargetedUnderTheClickTakesItOnlyOnceSeen) {
    const std::string pixel = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1",
                      tab = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2";
    connect(pixel, "Pixel", test::Pairing::none);
    connect(tab, "Tab", test::Pairing::none);
    auto link = [&](const std::string& url) {
        auto a = activity(Activity::Kind::link, url);
        a.url = url;
        return a;
    };
    const Activity mine = link("https://example.com/mine"),
                   older = link("https://example.com/older"),
                   theirs = link("https://example.com/theirs");
    const QByteArray above = R"(Rectangle { objectName: "above"; width: 340; height: 0 })";
    auto control = [&](const std::string& row, const char* name) {
        return test::findItem(item(QString::fromStdString(row)), name);
    };
    // Grows the card above the list until `from`'s control stands where
    // `to`'s stood.
    auto growAbove = [&](std::string from, std::string to, const char* name) {
        return [=, this] {
            const qreal by = control(to, name)->mapToScene({0, 0}).y() -
                             control(from, name)->mapToScene({0, 0}).y();
            item("above")->setHeight(by);
        };
    };
    struct Case {
        const char* name;
        QByteArray qml;
        // The control aimed at, the change, and what a click on the control
        // now there does.
        std::function<QQuickItem*()> aimed;
        std::function<void()> change;
        std::string acts;
    } cases[] = {
        {"a card grows above Also nearby",
         "Column { width: 340; " + above +
             "\nNearbyList { width: 340; sections: panelSections;"
             " deviceIds: [\"" +
             QByteArray(pixel.c_str()) + "\", \"" + tab.c_str() + "\"] } }",
         [&] { return control("nearby-" + tab, "action"); },
         growAbove("nearby-" + pixel, "nearby-" + tab, "action"), "requestPair " + pixel},
        {"a card grows above Recent",
         "Column { width: 340; " + above + "\nRecentList { width: 340; sections: panelSections } }",
         [&] { return control("recent-" + older.id, "trailingButton"); },
         growAbove("recent-" + mine.id, "recent-" + older.id, "trailingButton"),
         "open " + mine.url},
        {"a device's new row on top of Recent",
         "RecentList { width: 340; sections: panelSections }",
         [&] { return control("recent-" + mine.id, "trailingButton"); },
         [&] {
             app.model->recent = std::vector<Activity>{theirs, mine, older};
             app.model->publish();
         },
         "open " + theirs.url},
        {"the drop zone's device changes",
         R"(DropZone { objectName: "zone"; width: 320; sections: panelSections; deviceId: "phone-1" })",
         [&] { return item("zone"); }, [&] { item("zone")->setProperty("deviceId", "phone-2"); },
         "chooseFiles phone-2"},
    };
    // What the panel did since the case began.
    size_t calls = 0, opened = 0;
    auto effects = [&] {
        std::vector<std::string> all(actions->calls.begin() + long(calls), actions->calls.end());
        const auto urls = workspace->opened();
        for (auto url = urls.begin() + long(opened); url != urls.end(); ++url)
            all.push_back("open " + *url);
        return all;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.model->recent = std::vector<Activity>{mine, older};
        app.model->publish();
        ASSERT_TRUE(load(c.qml));
        settle();
        ASSERT_TRUE(test::guardsOpen(scene->root()));
        QQuickItem* aimed = c.aimed();
        ASSERT_TRUE(aimed);
        const QPoint at = centre(aimed);
        calls = actions->calls.size(), opened = workspace->opened().size();
        c.change();
        settle();
        QTest::mouseClick(scene->root()->window(), Qt::LeftButton, {}, at);
        app.queue->runPending();
        EXPECT_EQ(effects(), std::vector<std::string>{});
        ASSERT_TRUE(test::guardsOpen(scene->root()));
        QTest::mouseClick(scene->root()->window(), Qt::LeftButton, {}, at);
        app.queue->runPending();
        EXPECT_EQ(effects(), std::vector<std::string>{c.acts});
    }
}

// Two devices ask to PontDrop: the answered ask's card shows the next at
// once, in the same place. The second click of a double-click on Accept,
// landing on the next ask, accepts nothing; once it has been seen, a click
// answers it.
TEST_F(PanelSectionsQuick, TheNextAskInTheCardsPlaceTakesAClickOnlyOnceSeen) {
    auto ask = [](const std::string& id, const std::string& from) {
        PontDropAsk a;
        a.offer.id = id;
        a.offer.items = {{"IMG_1.HEIC", 2'000'000}};
        a.deviceName = from;
        return a;
    };
    app.model->pontDropAsks =
        std::vector<PontDropAsk>{ask("offer-1", "Ann's iPhone"), ask("offer-2", "Bob's Pixel")};
    app.model->publish();
    ASSERT_TRUE(load("PontDropAskCard { width: 360; sections: panelSections }"));
    ASSERT_TRUE(test::guardsOpen(scene->root()));
    const QPoint at = centre(item("accept"));
    click(item("accept"));
    ASSERT_EQ(actions->calls, std::vector<std::string>{"answer offer-1 accept"});
    // The model drops the answered ask.
    app.model->pontDropAsks = std::vector<PontDropAsk>{ask("offer-2", "Bob's Pixel")};
    app.model->publish();
    settle();
    ASSERT_EQ(centre(item("accept")), at);
    QTest::mouseClick(scene->root()->window(), Qt::LeftButton, {}, at);
    EXPECT_EQ(actions->calls.size(), 1u) << actions->calls.back();
    ASSERT_TRUE(test::guardsOpen(scene->root()));
    QTest::mouseClick(scene->root()->window(), Qt::LeftButton, {}, at);
    EXPECT_EQ(actions->calls.back(), "answer offer-2 accept");
}

// With several devices nearby a screen reader tells their buttons apart:
// each is named with its device and reads the row's status.
TEST_F(NearbyListQuick, EachRowsButtonNamesItsDeviceAndReadsItsStatus) {
    struct Row {
        std::string id, name;
        test::Pairing pairing;
        const char* button;
        const char* status;
    };
    const Row rows[] = {
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1", "Pixel", test::Pairing::none, "Pair Pixel",
         "Not paired yet. Drop files to send."},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2", "Tab", test::Pairing::none, "Pair Tab",
         "Not paired yet. Drop files to send."},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa3", "Desk", test::Pairing::requestedByPeer, "Not now Desk",
         "Wants to pair next"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa4", "Studio", test::Pairing::paired, "Show Studio",
         "Paired"},
    };
    QByteArray ids;
    for (const auto& row : rows) {
        connect(row.id, row.name, row.pairing);
        ids += QByteArray(ids.isEmpty() ? "\"" : ", \"") + row.id.c_str() + "\"";
    }
    ASSERT_TRUE(
        load("NearbyList { width: 340; sections: panelSections; deviceIds: [" + ids + "] }"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QQuickItem* card = item(QString::fromStdString("nearby-" + row.id));
        ASSERT_TRUE(card);
        const test::ReaderView button = test::readerView(test::findItem(card, "action"));
        EXPECT_EQ(button.name, row.button);
        EXPECT_EQ(button.description, row.status);
    }
}

TEST_F(RecentListViewQuick, FiveRowsFourDividersAndClear) {
    std::vector<Activity> entries;
    for (int i = 0; i < 7; ++i)
        entries.push_back(activity(Activity::Kind::sent, "f" + std::to_string(i)));
    app.model->recent = entries;
    ASSERT_TRUE(load("RecentList { width: 340; sections: panelSections }"));
    int rows = 0, dividers = 0;
    std::function<void(QQuickItem*)> count = [&](QQuickItem* i) {
        if (i->objectName().startsWith("recent-")) ++rows;
        if (i->objectName() == "divider" && i->isVisible()) ++dividers;
        for (QQuickItem* c : i->childItems()) count(c);
    };
    count(scene->root());
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(dividers, 4);
    click(item("clear"));
    EXPECT_EQ(actions->calls, std::vector<std::string>{"clearRecent"});
}

// The banner counts from the change that showed it, not from the clock's
// last tick.
// A click on a link row expands it and does not open the link; its Open
// button does. A click on a received file opens it through the workspace.
TEST_F(RecentListViewQuick, ClicksExpandOrOpenByKind) {
    test::TempFolder folder;
    auto file = folder / "Report.pdf";
    std::ofstream(file) << "%PDF";
    auto link = activity(Activity::Kind::link, "https://example.com/a");
    link.url = "https://example.com/a";
    auto received = activity(Activity::Kind::received, "Report.pdf");
    received.url = fileUrl(file);
    app.model->recent = std::vector<Activity>{link, received};
    ASSERT_TRUE(load("RecentList { width: 340; sections: panelSections }"));
    auto rowArea = [&](const Activity& a) {
        return test::findItem(item(QString::fromStdString("recent-" + a.id)), "rowArea");
    };
    click(rowArea(link));
    settle();
    EXPECT_EQ(sections->recentRows({})[0].toMap()["tooltip"].toString(), "Show less");
    EXPECT_TRUE(workspace->opened().empty());
    click(test::findItem(item(QString::fromStdString("recent-" + link.id)), "trailingButton"));
    EXPECT_EQ(workspace->opened(), std::vector<std::string>{"https://example.com/a"});

    click(rowArea(received));
    app.queue->runPending();
    EXPECT_EQ(workspace->openedFiles(), Paths{file});
    EXPECT_TRUE(actions->calls.empty());
}

// A paused receive whose sender is connected offers "Try again", a stopped
// send its receiver will not continue "Send again"; each asks the actions
// for that entry. One without an offer shows no button.
TEST_F(RecentListViewQuick, APausedReceiveOffersTryAgainAndAStoppedSendSendAgain) {
    auto offered = activity(Activity::Kind::failed, "report.bin");
    offered.canTryAgain = true;
    auto resend = activity(Activity::Kind::failed, "movie.bin");
    resend.canSendAgain = true;
    auto waiting = activity(Activity::Kind::failed, "notes.txt");
    app.model->recent = std::vector<Activity>{offered, resend, waiting};
    ASSERT_TRUE(load("RecentList { width: 340; sections: panelSections }"));
    auto button = [&](const Activity& a) {
        return test::findItem(item(QString::fromStdString("recent-" + a.id)), "trailingButton");
    };
    ASSERT_TRUE(button(offered)->isVisible());
    EXPECT_EQ(button(offered)->property("text").toString(), "Try again");
    ASSERT_TRUE(button(resend)->isVisible());
    EXPECT_EQ(button(resend)->property("text").toString(), "Send again");
    EXPECT_FALSE(button(waiting)->isVisible());
    click(button(offered));
    click(button(resend));
    EXPECT_EQ(actions->calls,
              (std::vector<std::string>{"tryAgain " + offered.id, "tryAgain " + resend.id}));
}

TEST_F(PontDropReceivingQuick, RightAfterChoosingTheWindowShowsTenMinutes) {
    ASSERT_TRUE(load("PontDropReceivingBanner { width: 340; sections: panelSections }"));
    QTest::qWait(1100);
    app.model->setPontDropReceiving(PontDrop::Receiving::everyoneFor10Minutes);
    EXPECT_EQ(item("caption")->property("text").toString(), "Open to everyone \u00B7 10 min left");
}

TEST_F(PontDropReceivingQuick, TurnOffSetsOff) {
    app.model->pontDropReceiving = PontDrop::Receiving::everyone;
    ASSERT_TRUE(load("PontDropReceivingBanner { width: 340; sections: panelSections }"));
    EXPECT_EQ(item("caption")->property("text").toString(), "Open to everyone nearby");
    click(item("turnOff"));
    EXPECT_EQ(actions->calls, std::vector<std::string>{"receiving off"});
}

// The review sheet: a receiving entry with progress, a failed entry, an ask
// card, a waiting nearby row in radar rings and the receiving banner.
TEST_F(PanelSectionsQuick, RenderSectionsLightAndDark) {
    const std::string stranger = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";
    connect(stranger, "Pixel 8", test::Pairing::none);
    auto states = *app.model->devices;
    states[0].canPontDrop = true;
    app.model->devices = states;
    app.model->pontDropSends = std::map<std::string, PontDropSend>{
        {stranger, PontDropSend{"offer-1", PontDropSend::Stage::waiting, {}, {}}}};
    app.model->recent = std::vector<Activity>{
        activity(Activity::Kind::receiving, "Holiday.mov",
                 TransferProgress::Snapshot{420'000'000, 1'000'000'000, 25'000'000, {}}),
        activity(Activity::Kind::failed, "Report.pdf")};
    PontDropAsk ask;
    ask.offer.id = "offer-2";
    ask.offer.items = {{"IMG_1.HEIC", 2'000'000}, {"IMG_2.HEIC", 2'000'000}, {"IMG_3.PNG", 1}};
    ask.deviceName = "Ann's iPhone";
    app.model->pontDropAsks = std::vector<PontDropAsk>{ask};
    app.model->pontDropReceiving = PontDrop::Receiving::everyoneFor10Minutes;
    app.model->pontDropUntil = SysMillis(std::chrono::duration_cast<std::chrono::milliseconds>(
        (std::chrono::system_clock::now() + std::chrono::minutes(7)).time_since_epoch()));
    const QByteArray sheet =
        QByteArray(
            "Rectangle { width: 380; height: sheet.implicitHeight + 20;"
            " color: Theme.panel;"
            " Column { id: sheet; x: 10; y: 10; width: 360; spacing: 10;"
            " PontDropReceivingBanner { width: 360; sections: panelSections }"
            " PontDropAskCard { width: 360; sections: panelSections }"
            " NearbyList { width: 360; sections: panelSections; deviceIds: [\"") +
        stranger.c_str() +
        "\"] }"
        " RecentList { width: 360; sections: panelSections }"
        " DropZone { width: 360; sections: panelSections; deviceId: \"x\" } } }";
    for (auto appearance : {QuickTheme::Light, QuickTheme::Dark}) {
        QuickTheme::instance()->setAppearance(appearance);
        ASSERT_TRUE(load(sheet));
        // Into the rings' first pulse, so the still shows them.
        QTest::qWait(900);
        QImage image = scene->grab();
        ASSERT_FALSE(image.isNull());
        EXPECT_GT(image.height(), 400);
        test::keepForReview(image, appearance == QuickTheme::Light ? "panel-sections-light"
                                                                   : "panel-sections-dark");
        test::expectAllNamed(scene->root()->window(), "panel sections");
    }
}

}  // namespace
}  // namespace pontil

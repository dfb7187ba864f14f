// The messages window offscreen over a real store whose sends are
// recorded: the list, its overlays and search, the conversation view's
// bubbles, sending and the composer, the two sheets, the thumbnails' caps,
// and review renders light beside dark.
#include <gtest/gtest.h>

#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "Pontil/comms/qml/MessageThumbnail.h"
#include "Pontil/comms/qml/MessagesBridge.h"
#include "Pontil/ui/qml/QuickTheme.h"
#include "Pontil/ui/qml/UiModule.h"
#include "Pontil/ui/review/OffscreenScene.h"
#include "tests/support/Needs.h"
#include "tests/support/QuickItems.h"

namespace pontil {
namespace messages_window_quick_tests {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

const std::string kPhone = "phone-1";
// Saturday 12 December 2026, 10:00 UTC.
constexpr int64_t kNow = 1797069600000;
constexpr int64_t kHour = 3600000;

SmsMessage message(int64_t id, int64_t thread, int64_t date, std::string body, bool incoming,
                   std::vector<SmsAddress> addresses, bool read = true) {
    SmsMessage m;
    m.id = id;
    m.threadId = thread;
    m.date = date;
    m.body = std::move(body);
    m.isIncoming = incoming;
    m.isRead = read;
    m.addresses = std::move(addresses);
    return m;
}

const std::vector<SmsAddress> kAnna{SmsAddress("+1 555 0100", "Anna Berg")};
const std::vector<SmsAddress> kNameless{SmsAddress("+44 20 7946 0000")};
const std::vector<SmsAddress> kGroup{SmsAddress("0700", "Carl"), SmsAddress("0800")};

// The three conversations of the fixture: Anna's (unread), a nameless
// number's and a group's.
std::vector<SmsMessage> conversationList() {
    return {message(13, 1, kNow - kHour, "See you at noon", true, kAnna, false),
            message(21, 2, kNow - 30 * kHour, "", false, kNameless),
            message(31, 3, kNow - 80 * kHour, "ok", true, kGroup)};
}

// Anna's thread over two days, oldest first.
std::vector<SmsMessage> annaThread() {
    auto photo = message(12, 1, kNow - 2 * kHour, "", true, kAnna);
    SmsAttachment attachment;
    attachment.partId = 7;
    attachment.thumbnail = test::pngOf({440, 330}, QColor(60, 150, 90)).toBase64().toStdString();
    photo.attachments = {attachment};
    return {message(10, 1, kNow - 26 * kHour, "Lunch tomorrow?", true, kAnna),
            message(11, 1, kNow - 25 * kHour, "Yes, at noon", false, kAnna), photo,
            message(13, 1, kNow - kHour, "See you at noon", true, kAnna, false)};
}

bool near(QColor a, QColor b, int tolerance = 8) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

class MessagesWindowQuick : public testing::Test {
  public:
    void SetUp() override {
        QuickTheme::instance()->setAppearance(QuickTheme::Light);
        UiModule::prepare(engine);
        store->send = [this](const NetworkPacket& packet) {
            sent.push_back(packet);
            return phoneTakes;
        };
    }
    void TearDown() override { QuickTheme::instance()->setAppearance(QuickTheme::Light); }
    void show(int width = 900, int height = 620) {
        ASSERT_NO_FATAL_FAILURE(
            test::showWindow(engine, "Pontil.Comms", "MessagesWindow", width, height, scene));
        bridge = scene->root()->property("bridge").value<MessagesBridge*>();
        ASSERT_TRUE(bridge);
        bridge->time = &labels;
        bridge->dial = [this](const std::string& number, const std::optional<std::string>& name) {
            dialled.emplace_back(number, name.value_or("-"));
        };
        bridge->setStore(store);
        // On screen: the window's showing runs.
        scene->grab();
    }
    void fill() {
        store->attach(kPhone);
        store->ingest(conversationList(), kPhone);
        store->contacts = std::vector<PhoneContact>{
            {"Anna Berg", {"+1 555 0100"}},
            {"Ben Ode", {"+44 20 7946 0001", "+44 7700 900123", "020 555 0199"}}};
    }
    void openAnna() {
        store->open(1);
        store->ingest(annaThread(), kPhone);
    }
    // The phone picker with two phones to choose from (its bridge has no
    // model to offer them); the picker.
    QQuickItem* offerTwoPhones() {
        QQuickItem* picker = named("phonePicker");
        if (!picker) return nullptr;
        picker->setProperty(
            "offered",
            QVariantList{QVariantMap{{"id", "a"}, {"name", "Galaxy S23 Ultra"}, {"isOn", true}},
                         QVariantMap{{"id", "b"}, {"name", "Pixel 8"}, {"isOn", false}}});
        picker->setProperty("title", "Galaxy S23 Ultra");
        return picker;
    }
    // From the window's content, which holds the sheets' layer too.
    QQuickItem* top() { return scene->root()->window()->contentItem(); }
    QQuickItem* named(const QString& name) { return test::findItem(top(), name); }
    QString text(const QString& name) {
        auto* item = named(name);
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }
    bool shown(const QString& name) {
        auto* item = named(name);
        return item && item->isVisible();
    }
    // The visible items of a name, in tree order.
    std::vector<QQuickItem*> all(const QString& name) {
        std::vector<QQuickItem*> out;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName() == name && item->isVisible()) out.push_back(item);
            for (auto* child : item->childItems()) walk(child);
        };
        walk(top());
        return out;
    }
    void click(QQuickItem* item) {
        ASSERT_TRUE(item);
        // Rows just made are placed by their column's next polish, which a
        // frame runs.
        item->window()->grabWindow();
        test::clickItem(item);
    }
    void type(const QString& name, const QString& keys) {
        auto* item = named(name);
        ASSERT_TRUE(item) << name.toStdString();
        item->forceActiveFocus();
        for (QChar c : keys) QTest::keyClick(item->window(), c.toLatin1());
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(scene->root()->window(), k, modifiers);
    }
    std::vector<std::string> sentTypes() const {
        std::vector<std::string> types;
        for (const auto& p : sent) types.push_back(p.type);
        return types;
    }
    bool until(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 20000); }

    QQmlEngine engine;
    MessageTime labels{
        {"en_GB", "UTC", [] { return system_clock::time_point(milliseconds(kNow)); }}};
    std::shared_ptr<MessagesStore> store = std::make_shared<MessagesStore>();
    std::unique_ptr<OffscreenScene> scene;
    MessagesBridge* bridge = nullptr;
    std::vector<NetworkPacket> sent;
    std::vector<std::pair<std::string, std::string>> dialled;
    bool phoneTakes = true;
};

TEST_F(MessagesWindowQuick, OverlayEmptyDetailAndToolbarFollowThePhone) {
    ASSERT_NO_FATAL_FAILURE(show());
    EXPECT_EQ(text("overlayText"), "Connect your phone to see texts");
    EXPECT_EQ(text("emptyTitle"), "Your phone isn't connected");
    EXPECT_EQ(text("emptyHint"), "Open Pontil on your phone and make sure it's on the same Wi-Fi.");
    EXPECT_FALSE(named("callToolButton")->isEnabled());
    EXPECT_FALSE(named("newMessageButton")->isEnabled());

    store->attach(kPhone);
    EXPECT_EQ(text("overlayText"), "Loading your texts\u2026");
    EXPECT_EQ(text("emptyTitle"), "Choose a conversation");
    EXPECT_FALSE(shown("emptyHint"));
    EXPECT_TRUE(named("callToolButton")->isEnabled());

    store->ingest(conversationList(), kPhone);
    EXPECT_FALSE(shown("listOverlay"));
    EXPECT_EQ(named("conversationList")->property("count").toInt(), 3);
}

// The toolbar stays in the list's column with the phone picker shown, at
// the column's usual and narrowest widths: what does not fit goes under the
// picker, never under the conversation's header beside the column.
TEST_F(MessagesWindowQuick, TheToolbarStaysInTheListsColumn) {
    fill();
    openAnna();
    ASSERT_NO_FATAL_FAILURE(show());
    QQuickItem* picker = offerTwoPhones();
    ASSERT_TRUE(picker);
    auto box = [](QQuickItem* item) { return item->mapRectToScene(item->boundingRect()); };
    for (int column : {280, 240}) {
        SCOPED_TRACE(column);
        scene->root()->setProperty("sidebarWidth", column);
        scene->grab();
        ASSERT_TRUE(picker->isVisible());
        const QRectF header = box(named("conversationHeader"));
        ASSERT_GE(header.left(), column);
        double bottom = 0;
        for (QQuickItem* item : {picker, named("callToolButton"), named("newMessageButton")}) {
            ASSERT_TRUE(item);
            const QRectF at = box(item);
            EXPECT_LE(at.right(), column - 4)
                << item->objectName().toStdString() << " runs out of the column";
            EXPECT_FALSE(at.intersects(header)) << item->objectName().toStdString();
            bottom = std::max(bottom, at.bottom());
        }
        EXPECT_GE(box(named("searchField")).top(), bottom) << "the search field under the toolbar";
    }
}

TEST_F(MessagesWindowQuick, ShowingAskesOnlyAnEmptyStore) {
    store->attach(kPhone);
    sent.clear();
    ASSERT_NO_FATAL_FAILURE(show());
    EXPECT_EQ(sentTypes(), (std::vector<std::string>{"kdeconnect.sms.request_conversations",
                                                     "pontil.contacts.request"}));
    sent.clear();
    scene.reset();
    fill();
    sent.clear();
    ASSERT_NO_FATAL_FAILURE(show());
    EXPECT_TRUE(sent.empty());
}

TEST_F(MessagesWindowQuick, RowsShowSnippetsUnreadDotsAndNumbersAsTitles) {
    fill();
    ASSERT_NO_FATAL_FAILURE(show());
    auto titles = all("rowTitle");
    auto snippets = all("rowSnippet");
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_EQ(titles[0]->property("text").toString(), "Anna Berg");
    EXPECT_EQ(titles[0]->property("font").value<QFont>().weight(), QFont::Bold);
    EXPECT_EQ(titles[1]->property("text").toString(), "+44 20 7946 0000");
    EXPECT_EQ(titles[1]->property("font").value<QFont>().weight(), QFont::DemiBold);
    EXPECT_EQ(snippets[1]->property("text").toString(), "You: ");
    EXPECT_EQ(all("unreadDot").size(), 1u);
    EXPECT_TRUE(near(all("unreadDot")[0]->property("color").value<QColor>(),
                     QuickTheme::instance()->accent()));
    auto initials = all("avatarInitials");
    ASSERT_GE(initials.size(), 2u);
    EXPECT_EQ(initials[1]->property("text").toString(), "#");
}

TEST_F(MessagesWindowQuick, SearchNarrowsTheListWithoutAnOverlay) {
    fill();
    ASSERT_NO_FATAL_FAILURE(show());
    type("searchField", "555");
    EXPECT_EQ(named("conversationList")->property("count").toInt(), 1);
    EXPECT_EQ(all("rowTitle")[0]->property("text").toString(), "Anna Berg");
    type("searchField", "zzz");
    EXPECT_EQ(named("conversationList")->property("count").toInt(), 0);
    EXPECT_FALSE(shown("listOverlay"));
}

TEST_F(MessagesWindowQuick, ChoosingARowAsksForItsThreadAndShowsItsBubbles) {
    fill();
    ASSERT_NO_FATAL_FAILURE(show());
    sent.clear();
    click(named("conversation_1"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, "kdeconnect.sms.request_conversation");
    EXPECT_EQ(sent[0].readInt("threadID"), 1);
    EXPECT_EQ(sent[0].readInt("numberToRequest"), 50);
    EXPECT_TRUE(shown("conversationView"));
    EXPECT_TRUE(shown("threadSpinner"));
    EXPECT_FALSE(shown("loadEarlier"));

    store->ingest(annaThread(), kPhone);
    EXPECT_FALSE(shown("threadSpinner"));
    EXPECT_TRUE(until([&] { return all("bubble").size() == 3; }));
    EXPECT_EQ(text("conversationTitle"), "Anna Berg");
    EXPECT_EQ(text("conversationNumbers"), "+1 555 0100");
    EXPECT_TRUE(shown("callButton"));
    // Separators: the day before, then today.
    auto days = all("daySeparator");
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0]->property("text").toString(), "Yesterday");
    EXPECT_EQ(days[1]->property("text").toString(), "Today");
    EXPECT_EQ(text("loadEarlier"), "Load earlier messages");

    // The store's selection cleared: the conversation stays.
    bridge->choose(QString());
    EXPECT_TRUE(shown("conversationView"));
}

TEST_F(MessagesWindowQuick, BubblesSitOnTheirSidesInTheirColours) {
    fill();
    openAnna();
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(until([&] { return all("bubble").size() == 3; }));
    auto bubbles = all("bubble");
    auto* list = named("messageList");
    auto left = [&](QQuickItem* item) { return item->mapToItem(list, QPointF(0, 0)).x(); };
    auto right = [&](QQuickItem* item) { return left(item) + item->width(); };
    const auto* theme = QuickTheme::instance();
    // Incoming on the left on the thumb colour, outgoing on the right on
    // the accent.
    EXPECT_NEAR(left(bubbles[0]), 16, 1);
    EXPECT_TRUE(near(bubbles[0]->property("color").value<QColor>(), theme->thumb()));
    EXPECT_NEAR(right(bubbles[1]), list->width() - 16, 1);
    EXPECT_TRUE(near(bubbles[1]->property("color").value<QColor>(), theme->accent()));
    EXPECT_TRUE(near(all("bubbleText")[1]->property("color").value<QColor>(), theme->onAccent()));
    // The photo without text: its picture alone, fitted into 220 by 220.
    auto* picture = named("thumbnail_7");
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->isVisible());
    EXPECT_EQ(picture->width(), 220);
    EXPECT_EQ(picture->height(), 165);
    EXPECT_NEAR(left(picture), 16, 1);
    // The date as tooltip, in the abbreviated date with the short time.
    auto columns = all("bubbleColumn");
    ASSERT_FALSE(columns.empty());
    auto* tip = columns[0]->findChild<QObject*>(QStringLiteral("hoverTip"));
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->property("text").toString(), "11 Dec 2026, 08:00");
}

// A new text moves its conversation to the top and the others down: the
// row that slid under the pointer, or under the keyboard's ring, opens
// nothing for the guard time, so no reply can go to its person. Once the
// list has been seen as it is, the row there opens at once.
TEST_F(MessagesWindowQuick, ARowThatMovedUnderAPressOpensOnlyOnceSeen) {
    struct Case {
        const char* name;
        bool keys;
    } cases[] = {{"a click", false}, {"Return on the ringed row", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scene.reset();
        store = std::make_shared<MessagesStore>();
        store->send = [this](const NetworkPacket& packet) {
            sent.push_back(packet);
            return true;
        };
        fill();
        ASSERT_NO_FATAL_FAILURE(show());
        QQuickWindow* w = scene->root()->window();
        if (c.keys && !test::activateForKeys(w))
            PONTIL_SKIP() << "the offscreen platform does not activate windows";
        auto* list = named("conversationList");
        ASSERT_TRUE(list);
        // Aimed at the nameless number's row, the second.
        QQuickItem* aimed = named("conversation_2");
        ASSERT_TRUE(aimed);
        w->grabWindow();
        const QPoint at = test::centreOf(aimed);
        if (c.keys) {
            list->forceActiveFocus(Qt::TabFocusReason);
            list->setProperty("currentIndex", 1);
        }
        ASSERT_TRUE(test::guardsOpen(top()));
        sent.clear();
        // The group's new text takes its conversation to the top: Anna's
        // comes where the nameless number's was.
        store->ingest({message(40, 3, kNow, "new", true, kGroup)}, kPhone);
        w->grabWindow();
        ASSERT_EQ(test::centreOf(named("conversation_1")), at);
        auto press = [&] {
            if (c.keys)
                key(Qt::Key_Return);
            else
                QTest::mouseClick(w, Qt::LeftButton, {}, at);
            QCoreApplication::processEvents();
        };
        press();
        EXPECT_FALSE(*store->selected);
        EXPECT_TRUE(sent.empty()) << sent.front().type;
        EXPECT_FALSE(shown("conversationView"));

        ASSERT_TRUE(test::guardsOpen(top()));
        auto* ringed = list->property("currentItem").value<QQuickItem*>();
        const QString expected = c.keys && ringed ? ringed->objectName() : "conversation_1";
        press();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].type, "kdeconnect.sms.request_conversation");
        EXPECT_EQ("conversation_" + QString::number(sent[0].readInt("threadID").value_or(-1)),
                  expected);
    }
}

TEST_F(MessagesWindowQuick, ReturnSendsADraftAndAPendingBubbleShowsUntilTheEcho) {
    fill();
    openAnna();
    ASSERT_NO_FATAL_FAILURE(show());
    auto* send = named("sendButton");
    ASSERT_TRUE(send);
    EXPECT_FALSE(send->isEnabled());
    const QColor grey = QuickTheme::instance()->secondary();
    auto circle = named("sendCircle")->property("color").value<QColor>();
    EXPECT_TRUE(near(circle, grey));
    EXPECT_NEAR(circle.alphaF(), 0.4, 0.02);

    // Blanks only: Return does nothing and the draft stays.
    type("composeField", "   ");
    key(Qt::Key_Return);
    EXPECT_TRUE(sent.empty() || sent.back().type != "kdeconnect.sms.request");
    EXPECT_EQ(text("composeField"), "   ");
    EXPECT_FALSE(send->isEnabled());

    type("composeField", "on my way");
    EXPECT_TRUE(send->isEnabled());
    EXPECT_TRUE(near(named("sendCircle")->property("color").value<QColor>(),
                     QuickTheme::instance()->accent()));
    sent.clear();
    key(Qt::Key_Return);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, "kdeconnect.sms.request");
    EXPECT_EQ(sent[0].readString("messageBody"), "on my way");
    EXPECT_EQ(text("composeField"), "");
    ASSERT_TRUE(until([&] { return shown("pendingBubble"); }));
    EXPECT_EQ(text("sendingLabel"), "Sending\u2026");
    EXPECT_NEAR(named("pendingBubble")->property("color").value<QColor>().alphaF(), 0.6, 0.02);

    // Ctrl+Return sends too; the phone's echo clears the first.
    type("composeField", "second");
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(all("pendingBubble").size(), 2u);
    store->ingest({message(14, 1, kNow, "on my way", false, kAnna)}, kPhone);
    EXPECT_TRUE(until([&] { return all("pendingBubble").size() == 1; }));
}

TEST_F(MessagesWindowQuick, TheListFollowsTheNewestMessageButNotAnEarlierPage) {
    fill();
    store->open(1);
    std::vector<SmsMessage> page;
    for (int64_t i = 0; i < 40; ++i)
        page.push_back(message(100 + i, 1, kNow - (40 - i) * 60000, "message " + std::to_string(i),
                               i % 2 == 0, kAnna));
    store->ingest(page, kPhone);
    ASSERT_NO_FATAL_FAILURE(show());
    auto* list = named("messageList");
    ASSERT_TRUE(list);
    auto atEnd = [&] { return list->property("atYEnd").toBool(); };
    // Shown: at the newest message at once.
    EXPECT_TRUE(until(atEnd));

    // Scrolled up, then an earlier page arrives: the view stays put.
    list->setProperty("contentY", list->property("originY").toReal());
    ASSERT_FALSE(atEnd());
    const qreal before = list->property("contentY").toReal();
    std::vector<SmsMessage> earlier;
    for (int64_t i = 0; i < 10; ++i)
        earlier.push_back(message(50 + i, 1, kNow - (60 - i) * 60000, "older", true, kAnna));
    store->loadEarlier(1);
    store->ingest(earlier, kPhone);
    scene->grab();
    EXPECT_FALSE(atEnd());
    EXPECT_NEAR(list->property("contentY").toReal(), before, 1);

    // A text sent goes to the bottom, with its "Sending…".
    type("composeField", "bottom");
    key(Qt::Key_Return);
    EXPECT_TRUE(until(atEnd));

    // Up again, and a new message from the phone: to the bottom again.
    list->setProperty("contentY", list->property("originY").toReal());
    store->ingest({message(200, 1, kNow, "newest", true, kAnna)}, kPhone);
    EXPECT_TRUE(until(atEnd));
}

TEST_F(MessagesWindowQuick, AGroupHasNoCallButtonAndANamelessNumberNoSecondLine) {
    fill();
    ASSERT_NO_FATAL_FAILURE(show());
    store->open(3);
    EXPECT_FALSE(shown("callButton"));
    EXPECT_EQ(text("conversationNumbers"), "0700, 0800");
    store->open(2);
    EXPECT_TRUE(shown("callButton"));
    EXPECT_FALSE(shown("conversationNumbers"));
    click(named("callButton"));
    EXPECT_EQ(dialled,
              (std::vector<std::pair<std::string, std::string>>{{"+44 20 7946 0000", "-"}}));
}

TEST_F(MessagesWindowQuick, TheDialSheetSuggestsPicksAndCalls) {
    fill();
    ASSERT_NO_FATAL_FAILURE(show());
    click(named("callToolButton"));
    EXPECT_TRUE(*store->showsDialer);
    ASSERT_TRUE(until([&] { return shown("dialSheet"); }));
    EXPECT_EQ(named("numberField")->property("placeholderText").toString(), "Name or number");
    EXPECT_FALSE(named("dialButton")->isEnabled());
    type("numberField", "ben");
    EXPECT_EQ(all("suggestion_0").size() + all("suggestion_1").size() + all("suggestion_2").size(),
              3u);
    click(named("suggestion_1"));
    EXPECT_EQ(text("numberField"), "+44 7700 900123");
    EXPECT_EQ(text("pickedName"), "Ben Ode");
    EXPECT_FALSE(shown("suggestion_0"));
    // One character deleted: the suggestions return, the name goes.
    type("numberField", "");
    key(Qt::Key_Backspace);
    EXPECT_FALSE(shown("pickedName"));
    EXPECT_TRUE(shown("suggestion_0"));
    // Picked again, Return in the field calls with the name and closes.
    click(named("suggestion_0"));
    type("numberField", "");
    key(Qt::Key_Return);
    ASSERT_EQ(dialled.size(), 1u);
    EXPECT_EQ(dialled[0].second, "Ben Ode");
    EXPECT_FALSE(*store->showsDialer);
}

TEST_F(MessagesWindowQuick, EscapeCancelsASheetAndANewlineOnlyTextClosesWithoutSending) {
    fill();
    ASSERT_NO_FATAL_FAILURE(show());
    click(named("newMessageButton"));
    ASSERT_TRUE(until([&] { return shown("newMessageSheet"); }));
    key(Qt::Key_Escape);
    EXPECT_TRUE(until([&] { return !shown("newMessageSheet"); }));
    EXPECT_FALSE(scene->root()->property("composing").toBool());

    click(named("newMessageButton"));
    ASSERT_TRUE(until([&] { return shown("newMessageSheet"); }));
    EXPECT_EQ(text("numberField"), "");  // a fresh sheet
    type("numberField", "555");
    key(Qt::Key_Return);  // Return in the number field does nothing by itself
    EXPECT_TRUE(shown("newMessageSheet"));
    type("messageField", "");
    key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(named("sendNewButton")->isEnabled());
    sent.clear();
    click(named("sendNewButton"));
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(until([&] { return !shown("newMessageSheet"); }));
}

// The window from the keyboard alone: Tab reaches the toolbar, the list
// and the composer with a ring on the focused control; Up and Down move in
// the list and Return opens; Tab from the composer reaches Send; the
// sheets' fields, suggestions and buttons answer their keys and Escape
// closes a sheet.
TEST_F(MessagesWindowQuick, KeyboardWalksTheListTheComposerAndTheSheets) {
    fill();
    ASSERT_NO_FATAL_FAILURE(show());
    QQuickWindow* w = scene->root()->window();
    if (!test::activateForKeys(w))
        PONTIL_SKIP() << "the offscreen platform does not activate windows";
    auto focused = [w] { return test::focusedName(w); };
    auto ringOn = [](QQuickItem* item) { return test::focusRingShown(item); };
    auto tabTo = [&](const QString& name, Qt::Key way = Qt::Key_Tab) {
        for (int i = 0; i < 30 && focused() != name; ++i)
            key(way, way == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        return focused() == name;
    };
    auto list = named("conversationList");
    auto current = [&] { return list->property("currentItem").value<QQuickItem*>(); };

    ASSERT_TRUE(tabTo("newMessageButton"));
    EXPECT_TRUE(ringOn(w->activeFocusItem()));
    // The list is one stop; its current row holds the focus, so a screen
    // reader reads the conversation.
    ASSERT_TRUE(tabTo("conversation_1"));
    ASSERT_TRUE(list->hasActiveFocus());
    EXPECT_EQ(current(), w->activeFocusItem());
    EXPECT_TRUE(ringOn(current()));
    EXPECT_EQ(test::spokenName(current()), "Anna Berg");
    key(Qt::Key_Tab);
    EXPECT_FALSE(list->hasActiveFocus());  // one stop: Tab leaves the list
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(list->hasActiveFocus());
    struct Step {
        Qt::Key key;
        const char* row;
    } steps[] = {{Qt::Key_Down, "conversation_2"},
                 {Qt::Key_Down, "conversation_3"},
                 {Qt::Key_Down, "conversation_3"},
                 {Qt::Key_Up, "conversation_2"}};
    for (const auto& step : steps) {
        key(step.key);
        ASSERT_TRUE(current());
        EXPECT_EQ(current()->objectName(), step.row);
        EXPECT_EQ(current(), w->activeFocusItem());
        EXPECT_TRUE(ringOn(current()));
    }
    EXPECT_FALSE(*store->selected);  // moving opens nothing
    key(Qt::Key_Return);
    EXPECT_EQ(*store->selected, 2);
    ASSERT_TRUE(until([&] { return focused() == "composeField"; }));

    // Every stop of a lap is named and ringed.
    const QStringList stops = test::checkTabLap(w);
    for (const char* name : {"callToolButton", "newMessageButton", "searchField", "conversation_2",
                             "callButton", "composeField"})
        EXPECT_TRUE(stops.contains(name)) << name << " in " << stops.join(", ").toStdString();
    ASSERT_TRUE(tabTo("composeField"));

    // Composer, then Send by Tab; Shift+Tab comes back.
    for (QChar c : QStringLiteral("hi")) QTest::keyClick(w, c.toLatin1());
    key(Qt::Key_Tab);
    ASSERT_EQ(focused(), "sendButton");
    EXPECT_EQ(text("composeField"), "hi");  // no tab typed
    EXPECT_TRUE(ringOn(w->activeFocusItem()));
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), "composeField");
    key(Qt::Key_Tab);
    sent.clear();
    key(Qt::Key_Space);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].readString("messageBody"), "hi");

    // The dial sheet: Down reaches a suggestion, Return picks it, Return
    // again calls.
    ASSERT_TRUE(tabTo("callToolButton", Qt::Key_Backtab));
    key(Qt::Key_Return);
    ASSERT_TRUE(until([&] { return shown("dialSheet"); }));
    EXPECT_EQ(focused(), "numberField");
    for (QChar c : QStringLiteral("ben")) QTest::keyClick(w, c.toLatin1());
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_TRUE(ringOn(named("suggestion_1")));
    EXPECT_FALSE(ringOn(named("suggestion_0")));
    key(Qt::Key_Return);
    EXPECT_EQ(text("numberField"), "+44 7700 900123");
    EXPECT_TRUE(dialled.empty());
    key(Qt::Key_Return);
    ASSERT_EQ(dialled.size(), 1u);
    EXPECT_EQ(dialled[0], (std::pair<std::string, std::string>{"+44 7700 900123", "Ben Ode"}));
    EXPECT_TRUE(until([&] { return !shown("dialSheet"); }));

    // The new-message sheet: number, Tab to the text, Tab to Cancel and
    // Send; Escape closes it untouched.
    ASSERT_TRUE(tabTo("newMessageButton"));
    key(Qt::Key_Space);
    ASSERT_TRUE(until([&] { return shown("newMessageSheet"); }));
    key(Qt::Key_Escape);
    EXPECT_TRUE(until([&] { return !shown("newMessageSheet"); }));
    ASSERT_TRUE(tabTo("newMessageButton"));
    key(Qt::Key_Return);
    ASSERT_TRUE(until([&] { return shown("newMessageSheet"); }));
    EXPECT_EQ(focused(), "numberField");
    for (QChar c : QStringLiteral("555")) QTest::keyClick(w, c.toLatin1());
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), "messageField");
    for (QChar c : QStringLiteral("yo")) QTest::keyClick(w, c.toLatin1());
    key(Qt::Key_Tab);
    EXPECT_EQ(text("messageField"), "yo");
    EXPECT_EQ(focused(), "cancelButton");
    EXPECT_TRUE(ringOn(w->activeFocusItem()));
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), "sendNewButton");
    sent.clear();
    key(Qt::Key_Return);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].readString("messageBody"), "yo");
    EXPECT_TRUE(until([&] { return !shown("newMessageSheet"); }));
}

TEST(MessageThumbnail, DecodesOnlyBoundedImages) {
    const QString fixture =
        QString::fromLatin1(test::pngOf({440, 330}, QColor(60, 150, 90)).toBase64());
    EXPECT_EQ(MessageThumbnail::fitted(MessageThumbnail::decode(fixture).size()), QSize(220, 165));
    struct Case {
        const char* what;
        QString data;
    };
    QString overLength(MessageThumbnail::kMaxBase64Length + 4, QLatin1Char('A'));
    for (const Case& c : {
             Case{"empty", QString()},
             Case{"bad Base64", QStringLiteral("iVBORw0KGgo*&^%")},
             Case{"Base64 of text", QString::fromLatin1(QByteArray("not a picture").toBase64())},
             Case{"over the pixel cap",
                  QString::fromLatin1(test::pngOf({4096, 1025}, QColor(60, 150, 90)).toBase64())},
             Case{"over the length cap", overLength},
         })
        EXPECT_TRUE(MessageThumbnail::decode(c.data).isNull()) << c.what;
}

TEST_F(MessagesWindowQuick, ABadThumbnailShowsNothingButTheText) {
    fill();
    store->open(1);
    auto m = message(15, 1, kNow, "caption", true, kAnna);
    SmsAttachment bad;
    bad.partId = 9;
    bad.thumbnail = "%%%";
    m.attachments = {bad};
    store->ingest({m}, kPhone);
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(until([&] { return all("bubble").size() == 1; }));
    EXPECT_FALSE(shown("thumbnail_9"));
    EXPECT_EQ(all("bubbleText")[0]->property("text").toString(), "caption");
}

// Review renders, light beside dark.
TEST_F(MessagesWindowQuick, RenderTheReviewStatesLightAndDark) {
    struct State {
        const char* name;
        std::function<void(MessagesWindowQuick&)> arrange;
        std::function<void(MessagesWindowQuick&)> act;
    };
    const State states[] = {
        {"messages-thread",
         [](MessagesWindowQuick& t) {
             t.fill();
             t.openAnna();
             t.store->reply((*t.store->conversations)[0], "On my way");
         },
         [](MessagesWindowQuick& t) { t.offerTwoPhones(); }},
        {"messages-loading", [](MessagesWindowQuick& t) { t.store->attach(kPhone); }, {}},
        {"messages-disconnected", [](MessagesWindowQuick&) {}, {}},
        {"messages-new-sheet", [](MessagesWindowQuick& t) { t.fill(); },
         [](MessagesWindowQuick& t) {
             t.click(t.named("newMessageButton"));
             t.until([&] { return t.shown("newMessageSheet"); });
             t.type("numberField", "ben");
         }},
        {"messages-dial-sheet", [](MessagesWindowQuick& t) { t.fill(); },
         [](MessagesWindowQuick& t) {
             t.click(t.named("callToolButton"));
             t.until([&] { return t.shown("dialSheet"); });
             t.type("numberField", "0");
         }},
    };
    for (const auto& state : states) {
        QImage halves[2];
        for (int dark : {0, 1}) {
            QuickTheme::instance()->setAppearance(dark ? QuickTheme::Dark : QuickTheme::Light);
            scene.reset();
            store = std::make_shared<MessagesStore>();
            store->send = [](const NetworkPacket&) { return true; };
            store->now = [] { return system_clock::time_point(milliseconds(kNow)); };
            state.arrange(*this);
            ASSERT_NO_FATAL_FAILURE(show());
            if (state.act) state.act(*this);
            QTest::qWait(50);
            halves[dark] = scene->grab();
            ASSERT_FALSE(halves[dark].isNull()) << state.name;
        }
        QImage both(halves[0].width() * 2, halves[0].height(), QImage::Format_ARGB32);
        both.fill(Qt::transparent);
        QPainter painter(&both);
        painter.drawImage(0, 0, halves[0]);
        painter.drawImage(halves[0].width(), 0, halves[1]);
        painter.end();
        test::keepForReview(both, QString::fromLatin1(state.name));
        test::expectAllNamed(scene->root()->window(), QString::fromLatin1(state.name));
    }
}

}  // namespace
}  // namespace messages_window_quick_tests
}  // namespace pontil

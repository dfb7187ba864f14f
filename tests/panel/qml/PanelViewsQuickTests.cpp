// The device hero, switcher, quick actions, searching and hotspot cards
// offscreen: what they show for the presenters' answers and what a click
// reaches in the model.
#include <QAccessible>
#include <QQuickWindow>
#include <optional>
#include <set>

#include "PanelQuickFixture.h"
#include "Pontil/ui/Lucide.h"
#include "tests/support/Needs.h"

namespace pontil {
namespace {

// The focused entry of an open menu as a screen reader meets it: a ringed
// menu item inside the menu of that name, checkable ones with their state.
void expectMenuEntry(QQuickWindow* w, const QString& name, const QString& menuName,
                     std::optional<bool> checked = std::nullopt) {
    EXPECT_EQ(test::focusedName(w), name);
    QQuickItem* item = w->activeFocusItem();
    EXPECT_TRUE(test::focusRingShown(item)) << "no ring on " << name.toStdString();
    QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    ASSERT_TRUE(face);
    EXPECT_EQ(face->role(), QAccessible::MenuItem);
    EXPECT_EQ(bool(face->state().checkable), checked.has_value());
    if (checked) {
        EXPECT_EQ(bool(face->state().checked), *checked);
    }
    QAccessibleInterface* in = face->parent();
    while (in && in->role() != QAccessible::PopupMenu) in = in->parent();
    ASSERT_TRUE(in) << "not inside a menu";
    EXPECT_EQ(in->text(QAccessible::Name), menuName);
}

// A drop-down menu driven from the keyboard: Return on its opener opens it;
// once it closes the keyboard is back on the opener, ringed.
struct MenuByKeyboard {
    QQuickWindow* w;
    QObject* menu;
    QString opener;

    bool open() const {
        QTest::keyClick(w, Qt::Key_Return);
        return QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 20000);
    }
    bool closed() const {
        return QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 20000);
    }
    void expectBackOnOpener() const {
        EXPECT_EQ(test::focusedName(w), opener);
        EXPECT_TRUE(test::focusRingShown(w->activeFocusItem()));
    }
};

class DeviceHeroQuick : public PanelQuickFixture {
  protected:
    void SetUp() override {
        PanelQuickFixture::SetUp();
        PanelDevice pixel = device("p", "Pixel 8 Pro with a rather long name", DeviceType::phone);
        pixel.battery = BatteryStatus{72, true, false};
        pixel.signal = CellSignal{"LTE", 0};
        PanelDevice mac = device("m", "Studio", DeviceType::desktop);
        mac.features = PhoneFeatures::of({PhoneFeature::media});
        PanelBridge::State state;
        state.devices = {pixel, mac};
        state.primaryId = "p";
        state.switcherStyle = PhoneSwitcherStyle::dropdown;
        bridge.setState(state);
    }
};

TEST_F(DeviceHeroQuick, ChipsIconsRingAndNameFollowTheDevice) {
    scene = load(R"(
        Column {
            width: 310; spacing: 8
            DeviceHero { objectName: "phone"; width: 310; bridge: panelBridge; deviceId: "p" }
            DeviceHero { objectName: "computer"; width: 310; bridge: panelBridge; deviceId: "m" }
        })");
    ASSERT_TRUE(scene);
    scene->grab();
    QQuickItem* phone = named("phone");
    QQuickItem* computer = named("computer");
    ASSERT_TRUE(phone && computer);
    EXPECT_TRUE(test::findItem(phone, "heroRing")->isVisible());
    EXPECT_EQ(test::findItem(phone, "heroRing")->property("charge").toInt(), 72);
    EXPECT_FALSE(test::findItem(computer, "heroRing")->isVisible());  // no report, not a phone
    EXPECT_TRUE(test::findItem(phone, "signalChip")->isVisible());
    EXPECT_EQ(test::findItem(phone, "signalChip")->property("tooltip").toString(), "No signal");
    EXPECT_FALSE(test::findItem(computer, "signalChip")->isVisible());
    EXPECT_EQ(test::findItem(phone, "connectionChip")->property("tooltip").toString(),
              "Connected over Wi-Fi");
    EXPECT_FALSE(test::findItem(computer, "statusIcons")->isVisible());
    // A long name stays on one line.
    QQuickItem* name = test::findItem(phone, "name");
    EXPECT_EQ(name->property("lineCount").toInt(), 1);
    EXPECT_TRUE(name->property("truncated").toBool());
    saveForReview("device-hero-light");

    // The bell flips mirroring, and its look follows at once.
    QQuickItem* bell = test::findItem(phone, "bell");
    ASSERT_TRUE(bell);
    EXPECT_EQ(bell->property("tooltip").toString(), "Pause notifications");
    click(bell);
    EXPECT_FALSE(model.mirrors);
    scene->grab();
    bell = test::findItem(phone, "bell");
    EXPECT_EQ(bell->property("tooltip").toString(), "Turn on notifications");
    EXPECT_EQ(model.calls, std::vector<std::string>{"mirrorsNotifications off"});
}

// The chip's glyph says what its words say: a wired link draws no Wi-Fi.
TEST_F(DeviceHeroQuick, TheConnectionGlyphFollowsTheLink) {
    scene = load(R"(DeviceHero { width: 310; bridge: panelBridge; deviceId: "p" })");
    ASSERT_TRUE(scene);
    struct Case {
        LinkMedium medium;
        const char* tooltip;
        Lucide::Value icon;
    };
    for (const Case& c : {
             Case{LinkMedium::wired, "Connected over the local network", Lucide::network},
             Case{LinkMedium::wifi, "Connected over Wi-Fi", Lucide::wifi},
         }) {
        SCOPED_TRACE(c.tooltip);
        PanelDevice pixel = device("p", "Pixel", DeviceType::phone);
        pixel.medium = c.medium;
        PanelBridge::State state;
        state.devices = {pixel};
        state.primaryId = "p";
        bridge.setState(state);
        scene->grab();
        EXPECT_EQ(named("connectionChip")->property("tooltip").toString(), c.tooltip);
        QQuickItem* icon = named("connectionIcon");
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->property("icon").toInt(), int(c.icon));
    }
}

TEST_F(DeviceHeroQuick, TheDarkAppearanceKeepsTheLightColours) {
    setDark(true);
    scene = load(R"(DeviceHero { width: 310; bridge: panelBridge; deviceId: "p" })");
    ASSERT_TRUE(scene);
    scene->grab();
    auto colourOf = [](QQuickItem* item, const char* property = "color") {
        const QVariant value = item ? item->property(property) : QVariant();
        if (!value.isValid()) return std::string("no ") + property;
        return value.value<QColor>().name(QColor::HexArgb).toStdString();
    };
    const std::string black = "#ff000000";
    EXPECT_EQ(colourOf(named("name")), black);
    // The battery ring and the signal bars keep the light scheme too: "72%"
    // in black on the gold, the level in the light green.
    QQuickItem* ring = named("heroRing");
    ASSERT_TRUE(ring);
    EXPECT_EQ(colourOf(test::findItem(ring, "percent")), black);
    EXPECT_EQ(colourOf(ring), "#ff127a4e");
    QQuickItem* chip = named("signalChip");
    ASSERT_TRUE(chip);
    for (const char* bar : {"bar1", "bar4"})
        EXPECT_EQ(colourOf(test::findItem(chip, bar), "fill"), black) << bar;
    EXPECT_EQ(colourOf(test::findItem(chip, "generation")), black);
    saveForReview("device-hero-dark");
}

TEST_F(DeviceHeroQuick, TheNameMenuWritesTheChoiceBeforePublishing) {
    scene = load(R"(Item { width: 320; height: 200
        DeviceHero { width: 310; bridge: panelBridge; deviceId: "p" } })");
    ASSERT_TRUE(scene);
    scene->grab();
    click(named("nameButton"));
    scene->grab();
    QQuickItem* choice = named("choice_m");
    ASSERT_TRUE(choice);
    click(choice);
    EXPECT_EQ(model.calls, (std::vector<std::string>{"selectedPhone m", "publish"}));
}

// The name menu from the keyboard: Return on the ringed name opens a menu
// named for what it does, with the keyboard on its first entry; Up and Down
// move between the entries; Escape, or Return choosing, closes it and gives
// the keyboard back to the name.
TEST_F(DeviceHeroQuick, TheNameMenuOpensAndChoosesFromTheKeyboard) {
    PanelBridge::State state = bridge.state();
    state.devices.push_back(device("t", "Tablet", DeviceType::tablet));
    bridge.setState(state);
    scene = load(R"(Item { width: 320; height: 200
        DeviceHero { width: 310; bridge: panelBridge; deviceId: "p" } })");
    ASSERT_TRUE(scene);
    scene->grab();
    QQuickWindow* w = scene->root()->window();
    if (!test::activateForKeys(w))
        PONTIL_SKIP() << "the offscreen platform does not activate windows";
    QObject* found = scene->root()->findChild<QObject*>(QStringLiteral("nameMenu"));
    ASSERT_TRUE(found);
    const MenuByKeyboard menu{w, found, "nameButton"};
    const QString title = "Switch to another device";

    ASSERT_TRUE(test::tabTo(w, "nameButton", Qt::Key_Tab, 8)) << test::focusedName(w).toStdString();
    ASSERT_TRUE(menu.open());
    expectMenuEntry(w, "choice_m", title);
    QTest::keyClick(w, Qt::Key_Down);
    expectMenuEntry(w, "choice_t", title);
    QTest::keyClick(w, Qt::Key_Up);
    expectMenuEntry(w, "choice_m", title);
    QTest::keyClick(w, Qt::Key_Escape);
    ASSERT_TRUE(menu.closed());
    menu.expectBackOnOpener();
    EXPECT_TRUE(model.calls.empty());

    ASSERT_TRUE(menu.open());
    QTest::keyClick(w, Qt::Key_Down);
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_EQ(model.calls, (std::vector<std::string>{"selectedPhone t", "publish"}));
    ASSERT_TRUE(menu.closed());
    menu.expectBackOnOpener();
}

class PhoneSwitcherQuick : public PanelQuickFixture {
  protected:
    void SetUp() override {
        PanelQuickFixture::SetUp();
        PanelBridge::State state;
        state.devices = {device("a", "Alpha", DeviceType::phone),
                         device("b", "Beta", DeviceType::tablet),
                         device("g", "Guest", DeviceType::phone, PairState::requestedByPeer)};
        state.primaryId = "a";
        state.nextPhone = state.devices[1];
        bridge.setState(state);
    }
};

TEST_F(PhoneSwitcherQuick, ThePeekShowsTheNextDeviceAndFocusesIt) {
    scene = load(R"(Item { width: 380; height: 120
        PhoneCarousel { objectName: "carousel"; bridge: panelBridge; currentId: "a"; nextId: "b" } })");
    ASSERT_TRUE(scene);
    scene->grab();
    QQuickItem* peek = named("peek");
    ASSERT_TRUE(peek);
    EXPECT_EQ(peek->property("tooltip").toString(), "Show Beta");
    // It takes 14 points less than it draws; of the peek 28 points show.
    EXPECT_EQ(named("carousel")->implicitWidth(), 332);
    EXPECT_NEAR(peek->mapToItem(named("carousel"), QPointF(0, 0)).x(), 318, 0.5);
    saveForReview("phone-carousel-light");
    setDark(true);
    saveForReview("phone-carousel-dark");
    setDark(false);
    const QPoint visible = peek->mapToScene(QPointF(10, peek->height() / 2)).toPoint();
    QTest::mouseClick(peek->window(), Qt::LeftButton, {}, visible);
    EXPECT_EQ(model.calls, std::vector<std::string>{"showNextPhone"});

    // The new focused device slides in on the carousel's spring.
    named("carousel")->setProperty("currentId", "b");
    QObject* slide = scene->root()->findChild<QObject*>(QStringLiteral("slide"));
    ASSERT_TRUE(slide);
    EXPECT_TRUE(slide->property("running").toBool());
    EXPECT_TRUE(named("outgoing")->isVisible());
}

// In the carousel the hero is narrower than alone; a TV with a battery
// ring leaves its name the least room. The ring stands at the card's
// trailing padding; a name that fits before it is shown whole, a longer
// one is cut short of it.
TEST_F(PhoneSwitcherQuick, TheNameIsCutOnlyWhenItDoesNotFitBeforeTheRing) {
    for (const char* name : {"Living Room TV", "Living Room Television"}) {
        SCOPED_TRACE(name);
        const bool fits = std::string(name) == "Living Room TV";
        PanelDevice tv = device("t", name, DeviceType::tv);
        tv.battery = BatteryStatus{80, false, false};
        PanelBridge::State state;
        state.devices = {device("a", "Alpha", DeviceType::phone), tv};
        state.primaryId = "t";
        bridge.setState(state);
        scene = load(R"(Item { width: 380; height: 120
            PhoneCarousel { bridge: panelBridge; currentId: "t"; nextId: "a" } })");
        ASSERT_TRUE(scene);
        scene->grab();
        QQuickItem* row = named("carouselRow");
        ASSERT_TRUE(row);
        QQuickItem* hero = row->childItems().value(0);
        QQuickItem* text = test::findItem(row, "name");
        QQuickItem* ring = test::findItem(row, "heroRing");
        ASSERT_TRUE(hero && text && ring && ring->isVisible());
        const double heroEnd = hero->mapToScene(QPointF(hero->width(), 0)).x();
        const double ringStart = ring->mapToScene(QPointF(0, 0)).x();
        EXPECT_NEAR(ringStart + ring->width(), heroEnd - 16, 0.5);
        EXPECT_EQ(text->property("truncated").toBool(), !fits);
        EXPECT_LE(text->mapToScene(QPointF(text->width(), 0)).x() + 6, ringStart + 0.5)
            << "the name runs into the ring";
    }
}

TEST_F(PhoneSwitcherQuick, ThePickerOffersPairedDevicesAndOnlyOnFocuses) {
    scene = load(R"(Item { width: 240; height: 160
        PhonePicker {
            objectName: "picker"
            offered: panelBridge.revision >= 0 ? panelBridge.pickerDevices() : []
            title: panelBridge.revision >= 0 ? panelBridge.pickerTitle() : ""
            onToggled: (id, on) => panelBridge.pickerToggled(id, on)
        } })");
    ASSERT_TRUE(scene);
    scene->grab();
    EXPECT_TRUE(named("picker")->isVisible());
    EXPECT_EQ(named("picker")->property("title").toString(), "Alpha");
    click(named("pickerButton"));
    scene->grab();
    EXPECT_EQ(test::findItem(scene->root()->window()->contentItem(), "toggle_g"),
              nullptr);  // not paired: not offered
    test::expectAllNamed(scene->root()->window(), "phone picker, open");
    QQuickItem* alpha = named("toggle_a");
    QQuickItem* beta = named("toggle_b");
    ASSERT_TRUE(alpha && beta);
    // The check mark shows on the focused device.
    auto checkShown = [](QQuickItem* entry) {
        auto* mark = entry ? entry->property("indicator").value<QQuickItem*>() : nullptr;
        return mark && mark->isVisible();
    };
    EXPECT_TRUE(checkShown(alpha));
    EXPECT_FALSE(checkShown(beta));
    click(alpha);  // turning the focused one off does nothing
    EXPECT_TRUE(model.calls.empty());
    // A choice closes the menu, as any menu's does.
    QObject* menu = scene->root()->findChild<QObject*>(QStringLiteral("pickerMenu"));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 20000));
    click(named("pickerButton"));
    scene->grab();
    EXPECT_TRUE(checkShown(named("toggle_a")));
    click(named("toggle_b"));
    EXPECT_EQ(model.calls, (std::vector<std::string>{"selectedPhone b", "publish"}));
}

// The windows' picker from the keyboard, as a screen reader follows it: Tab
// reaches its button with a ring; Return opens a menu named for what it
// chooses, with the keyboard on the checked entry; Up and Down move between
// the entries, ringed, and the list made again keeps the keyboard on its
// device; Escape, or Return choosing, closes the menu and gives the
// keyboard back to the button.
TEST_F(PhoneSwitcherQuick, ThePickerOpensAndChoosesFromTheKeyboard) {
    scene = load(R"(Item { width: 240; height: 160
        PhonePicker {
            objectName: "picker"
            offered: panelBridge.revision >= 0 ? panelBridge.pickerDevices() : []
            title: panelBridge.revision >= 0 ? panelBridge.pickerTitle() : ""
            onToggled: (id, on) => panelBridge.pickerToggled(id, on)
        } })");
    ASSERT_TRUE(scene);
    scene->grab();
    QQuickWindow* w = scene->root()->window();
    if (!test::activateForKeys(w))
        PONTIL_SKIP() << "the offscreen platform does not activate windows";
    auto focused = [w] { return test::focusedName(w); };
    QObject* found = scene->root()->findChild<QObject*>(QStringLiteral("pickerMenu"));
    ASSERT_TRUE(found);
    const MenuByKeyboard menu{w, found, "pickerButton"};
    auto expectEntry = [&](const QString& name, bool checked) {
        expectMenuEntry(w, name, "Choose the phone to show", checked);
    };

    QTest::keyClick(w, Qt::Key_Tab);
    ASSERT_EQ(focused(), "pickerButton");
    EXPECT_TRUE(test::focusRingShown(w->activeFocusItem()));
    EXPECT_EQ(test::spokenName(w->activeFocusItem()), "Alpha");
    ASSERT_TRUE(menu.open());
    expectEntry("toggle_a", true);
    struct Step {
        Qt::Key key;
        const char* entry;
        bool checked;
    } steps[] = {{Qt::Key_Down, "toggle_b", false},
                 {Qt::Key_Down, "toggle_b", false},
                 {Qt::Key_Up, "toggle_a", true},
                 {Qt::Key_Down, "toggle_b", false}};
    for (const auto& step : steps) {
        QTest::keyClick(w, step.key);
        expectEntry(step.entry, step.checked);
    }
    // The devices published again, one renamed: the entries are made anew.
    QQuickItem* before = w->activeFocusItem();
    PanelBridge::State state;
    state.devices = {device("a", "Alpha", DeviceType::phone),
                     device("b", "Beta Tab", DeviceType::tablet)};
    state.primaryId = "a";
    bridge.setState(state);
    EXPECT_NE(w->activeFocusItem(), before);
    expectEntry("toggle_b", false);
    EXPECT_EQ(test::spokenName(w->activeFocusItem()), "Beta Tab");
    QTest::keyClick(w, Qt::Key_Escape);
    ASSERT_TRUE(menu.closed());
    menu.expectBackOnOpener();
    EXPECT_TRUE(model.calls.empty());

    ASSERT_TRUE(menu.open());
    expectEntry("toggle_a", true);
    QTest::keyClick(w, Qt::Key_Down);
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_EQ(model.calls, (std::vector<std::string>{"selectedPhone b", "publish"}));
    ASSERT_TRUE(menu.closed());
    menu.expectBackOnOpener();
}

class QuickActionsQuick : public PanelQuickFixture {};

TEST_F(QuickActionsQuick, TilesFillTwoColumnsAndEachCallsItsMember) {
    PanelDevice phone = device("p", "Pixel", DeviceType::phone);
    phone.canRing = true;
    PanelBridge::State state;
    state.devices = {phone};
    state.unreadCount = 1;
    state.notificationsToday = 12;
    bridge.setState(state);
    for (bool dark : {false, true}) {
        setDark(dark);
        scene = load(R"(QuickActions { width: 320; bridge: panelBridge; deviceId: "p" })");
        ASSERT_TRUE(scene);
        scene->grab();
        saveForReview(dark ? "quick-actions-dark" : "quick-actions-light");
    }
    QQuickItem* ring = named("tile_Ring phone");
    QQuickItem* send = named("tile_Send file");
    QQuickItem* photos = named("tile_Photos");
    ASSERT_TRUE(ring && send && photos);
    EXPECT_EQ(ring->width(), 155);
    EXPECT_EQ(send->x(), 165);  // second column
    EXPECT_EQ(named("tile_Mirror")->x(), 0);
    EXPECT_EQ(photos->x(), 165);  // eight tiles: every row full
    EXPECT_EQ(named("tile_Messages")->property("subtitle").toString(), "1 unread");
    EXPECT_EQ(named("tile_Notifications")->property("subtitle").toString(), "12 today");

    click(named("tile_Call"));
    click(ring);
    EXPECT_EQ(model.calls,
              (std::vector<std::string>{"openWindow messages", "showsDialer true", "ring p"}));
}

// The focused device leaves and another takes its card under the pointer:
// its controls take no click for the guard time after the device they act
// on changed, so a tile aimed at one phone never rings another. Once seen,
// a click acts on the device shown, at once.
TEST_F(QuickActionsQuick, AControlWhoseDeviceChangedTakesAClickOnlyOnceSeen) {
    PanelDevice anna = device("anna", "Pixel Anna", DeviceType::phone);
    PanelDevice dev = device("dev", "Pixel Dev", DeviceType::phone);
    PanelDevice tab = device("tab", "Tab", DeviceType::tablet);
    anna.canRing = dev.canRing = true;
    PanelBridge::State state;
    state.devices = {anna, dev, tab};
    state.primaryId = "anna";
    state.nextPhone = dev;
    bridge.setState(state);
    struct Case {
        const char* name;
        QByteArray qml;
        // The property that names the device acted on, and its new value.
        const char* property;
        const char* now;
        const char* control;
        std::string call;
    } cases[] = {
        {"a tile",
         R"(QuickActions { objectName: "view"; width: 320; bridge: panelBridge; deviceId: "anna" })",
         "deviceId", "dev", "tile_Ring phone", "ring dev"},
        {"the carousel's peek",
         R"(Item { width: 380; height: 120
            PhoneCarousel { objectName: "view"; bridge: panelBridge; currentId: "anna"; nextId: "dev" } })",
         "nextId", "tab", "peek", "showNextPhone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scene = load(c.qml);
        ASSERT_TRUE(scene);
        scene->grab();
        ASSERT_TRUE(test::guardsOpen(scene->root()));
        QQuickItem* control = named(c.control);
        ASSERT_TRUE(control);
        const QPoint at = control->mapToScene(QPointF(10, control->height() / 2)).toPoint();
        named("view")->setProperty(c.property, c.now);
        scene->grab();
        model.calls.clear();
        QTest::mouseClick(scene->root()->window(), Qt::LeftButton, {}, at);
        EXPECT_TRUE(model.calls.empty()) << model.calls.front();
        ASSERT_TRUE(test::guardsOpen(scene->root()));
        QTest::mouseClick(scene->root()->window(), Qt::LeftButton, {}, at);
        EXPECT_EQ(model.calls, std::vector<std::string>{c.call});
    }
}

// Every tile is as tall as the tallest, wherever a subtitle takes two
// lines: beside its neighbour in either column, or alone in the last row;
// and the grid shrinks back when it takes one line again.
TEST_F(QuickActionsQuick, TilesShareOneHeight) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        DeviceType type;
        bool canRing;
        const char* twoLines;
    } const cases[] = {
        {"a TV's link tile alone in its row", DeviceType::tv, false, "tile_Open link"},
        {"the clipboard in the right column", DeviceType::phone, false, "tile_Clipboard"},
        {"the clipboard in the left column", DeviceType::phone, true, "tile_Clipboard"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelDevice d = device("d", "Device", c.type);
        d.canRing = c.canRing;
        PanelBridge::State state;
        state.devices = {d};
        state.clipboardSyncedAt = std::chrono::system_clock::now() - 13min;
        bridge.setState(state);
        scene = load(R"(QuickActions { width: 332; bridge: panelBridge; deviceId: "d" })");
        ASSERT_TRUE(scene);
        auto heights = [&] {
            scene->grab();
            std::set<double> seen;
            for (QQuickItem* child : scene->root()->childItems())
                if (child->objectName().startsWith("tile_")) seen.insert(child->height());
            return seen;
        };
        const auto shown = heights();
        QQuickItem* tall = named(c.twoLines);
        ASSERT_TRUE(tall);
        ASSERT_EQ(test::findItem(tall, "tileSubtitle")->property("lineCount").toInt(), 2)
            << "the fixture's subtitle takes one line";
        // Read now: the tiles are made anew below.
        const double twoLines = tall->implicitHeight();
        EXPECT_EQ(shown, std::set<double>{twoLines});

        // A shorter subtitle: every tile shrinks back.
        state.clipboardSyncedAt.reset();
        state.switcherStyle = PhoneSwitcherStyle::dropdown;  // a new publication
        bridge.setState(state);
        if (c.type == DeviceType::tv) continue;  // its subtitle stays
        auto shrunk = heights();
        EXPECT_EQ(shrunk.size(), 1u);
        EXPECT_LT(*shrunk.begin(), twoLines);
    }
}

class PanelBannerQuick : public PanelQuickFixture {};

TEST_F(PanelBannerQuick, SearchingRingsRunOneSecondApart) {
    for (bool nearby : {false, true}) {
        scene = load(nearby ? "SearchingCard { width: 340; bridge: panelBridge; hasNearby: true }"
                            : "SearchingCard { width: 340; bridge: panelBridge }");
        ASSERT_TRUE(scene);
        scene->grab();
        EXPECT_TRUE(scene->root()->property("pulse").toBool());
        EXPECT_EQ(named("ring0")->property("delay").toInt(), 0);
        EXPECT_EQ(named("ring1")->property("delay").toInt(), 1000);
        EXPECT_EQ(named("searchHint")->isVisible(), !nearby);
        EXPECT_EQ(named("searchTitle")->property("text").toString(),
                  nearby ? "Choose a device to pair" : "Looking for your devices");
    }
    scene = load("SearchingCard { width: 340; bridge: panelBridge; pulse: false }");
    ASSERT_TRUE(scene);
    saveForReview("searching-card-light");
    setDark(true);
    scene = load("SearchingCard { width: 340; bridge: panelBridge; pulse: false }");
    ASSERT_TRUE(scene);
    saveForReview("searching-card-dark");
}

// The radar runs while its window shows, and not while the window is
// hidden (the panel's window stays made when it closes).
TEST_F(PanelBannerQuick, TheRadarRunsOnlyWhileItsWindowShows) {
    scene = load("SearchingCard { width: 340; bridge: panelBridge }");
    ASSERT_TRUE(scene);
    auto running = [&] {
        int count = 0;
        for (const char* ring : {"ring0", "ring1"}) {
            QObject* animation = named(ring)->findChild<QObject*>(QStringLiteral("ringAnimation"));
            if (animation && animation->property("running").toBool()) ++count;
        }
        return count;
    };
    scene->grab();
    EXPECT_EQ(running(), 2);
    scene->root()->window()->hide();
    EXPECT_EQ(running(), 0);
    scene->root()->window()->show();
    EXPECT_EQ(running(), 2);
}

TEST_F(PanelBannerQuick, HotspotOffersThenCancels) {
    PanelBridge::State state;
    state.phoneHotspotName = "Pixel Hotspot";
    bridge.setState(state);
    scene = load("HotspotCard { width: 340; bridge: panelBridge }");
    ASSERT_TRUE(scene);
    scene->grab();
    saveForReview("hotspot-card-light");
    setDark(true);
    saveForReview("hotspot-card-dark");
    setDark(false);
    EXPECT_EQ(named("hotspotButton")->property("text").toString(), "Use Pixel Hotspot");
    click(named("hotspotButton"));

    state.hotspotStatus = "Turning on your phone's hotspot…";
    bridge.setState(state);
    scene->grab();
    EXPECT_EQ(named("hotspotDetail")->property("text").toString(),
              "Turning on your phone's hotspot…");
    EXPECT_EQ(named("hotspotButton")->property("text").toString(), "Cancel");
    click(named("hotspotButton"));
    EXPECT_EQ(model.calls, (std::vector<std::string>{"joinPhoneHotspot", "cancelPhoneHotspot"}));
}

}  // namespace
}  // namespace pontil

// The settings window and its panes as the program shows them: the
// component library's SettingsWindow over the application model's adapter,
// offscreen with the software scene graph, clicked with real mouse events.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QTest>
#include <algorithm>
#include <fstream>

#include "Pontil/core/AppUpdater.h"
#include "Pontil/core/LoginItem.h"
#include "Pontil/core/qml/ModelAdapter.h"
#include "Pontil/platform/fake/FakeHotKeys.h"
#include "Pontil/platform/fake/FakeWorkspace.h"
#include "Pontil/ui/Lucide.h"
#include "Pontil/ui/qml/UiModule.h"
#include "Pontil/ui/review/OffscreenScene.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/ModelTestSupport.h"
#include "tests/support/Needs.h"
#include "tests/support/QuickItems.h"

namespace pontil {
namespace {

// What the panes' switches reach beyond the model: the input-share plugin's
// setting and the screen host's stop.
class SpyInputShare : public InputSharePlugin {
  public:
    SpyInputShare(std::shared_ptr<DeviceRegistry> devices, const test::AppHarness& app,
                  std::vector<std::string>& calls)
        : InputSharePlugin(std::move(devices), app.queue, app.defaults), calls_(calls) {}
    bool allowsControl() const override { return allowed_; }
    void setAllowsControl(bool on) override {
        allowed_ = on;
        calls_.push_back(on ? "allow" : "forbid");
    }

  private:
    bool allowed_ = true;
    std::vector<std::string>& calls_;
};

class SpyScreenHost : public ScreenHostPlugin {
  public:
    explicit SpyScreenHost(std::vector<std::string>& calls) : calls_(calls) {}
    void stop(const std::optional<std::string>& deviceId) override {
        calls_.push_back("stop " + deviceId.value_or("any"));
    }

  private:
    std::vector<std::string>& calls_;
};

// Every item below `item` (itself included) that `wanted` accepts, in tree
// order. Repeater rows are child items but no QObject children, so the walk
// follows the item tree.
void collect(QQuickItem* item, const std::function<bool(QQuickItem*)>& wanted,
             QList<QQuickItem*>& found) {
    if (wanted(item)) found.push_back(item);
    for (auto* child : item->childItems()) collect(child, wanted, found);
}
void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    collect(
        item, [&](QQuickItem* i) { return i->objectName() == name; }, found);
}

// Whether an item is shown: it and every ancestor visible.
bool shown(const QQuickItem* item) {
    return item && item->isVisible();
}

// QML warnings (a failed binding, a missing property) fail the test that
// caused them.
QStringList* warnings = nullptr;
void keepWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg && warnings) warnings->push_back(message);
}

class SettingsQuick : public testing::Test {
  protected:
    SettingsQuick() {
        app.env.workspace = workspace;
        app.env.customize = [this](AppComponents& c) {
            c.inputShare = std::make_shared<SpyInputShare>(c.connected, app, calls);
            c.screenHost = std::make_shared<SpyScreenHost>(calls);
        };
    }
    void SetUp() override {
        UiModule::prepare(engine);
        warnings = &seen;
        previous = qInstallMessageHandler(keepWarnings);
    }
    void TearDown() override {
        scene.reset();
        adapter.reset();
        qInstallMessageHandler(previous);
        warnings = nullptr;
        setDark(false);
        EXPECT_TRUE(seen.isEmpty()) << seen.join('\n').toStdString();
    }

    // The window over the model, made on first use, drawn once so it takes
    // clicks.
    QQuickItem* window() {
        if (!scene) {
            if (!app.model) app.make();
            adapter = std::make_unique<ModelAdapter>(app.model);
            adapter->setQuit([this] { ++quits; });
            engine.rootContext()->setContextProperty("adapter", adapter.get());
            scene = load("SettingsWindow { model: adapter }");
        }
        return scene ? scene->root() : nullptr;
    }
    std::unique_ptr<OffscreenScene> load(const QByteArray& body) {
        QString error;
        auto made =
            OffscreenScene::fromSource(engine, "import QtQuick\nimport Pontil.Ui\n" + body, &error);
        EXPECT_TRUE(made) << error.toStdString();
        if (made) made->grab();
        return made;
    }

    // The theme's appearance, set the way QML sets it (the theme's header
    // uses Qt's keywords, which this program turns off).
    void setDark(bool dark) {
        QQmlComponent component(&engine);
        component.setData(
            "import QtQml\nimport Pontil.Ui\nQtObject { Component.onCompleted: "
            "Theme.appearance = " +
                QByteArray(dark ? "Theme.Dark" : "Theme.Light") + " }",
            QUrl("appearance.qml"));
        std::unique_ptr<QObject> setter(component.create());
        ASSERT_TRUE(setter) << component.errorString().toStdString();
    }

    // Settings → Devices' Unpair of the device named `name`, by what a
    // screen reader reads on it.
    QQuickItem* unpairOf(const std::string& name) {
        for (QQuickItem* button : all("unpair"))
            if (test::readerView(button).name == "Unpair " + name) return button;
        return nullptr;
    }
    QList<QQuickItem*> all(const QString& name, QQuickItem* under = nullptr) {
        QList<QQuickItem*> found;
        if (auto* root = under ? under : window()) collect(root, name, found);
        return found;
    }
    QQuickItem* one(const QString& name, QQuickItem* under = nullptr) {
        auto found = all(name, under);
        EXPECT_EQ(found.size(), 1) << name.toStdString();
        return found.isEmpty() ? nullptr : found.front();
    }
    void click(QQuickItem* item) {
        ASSERT_TRUE(item);
        ASSERT_TRUE(shown(item)) << item->objectName().toStdString();
        QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(item->window(), Qt::LeftButton, {}, centre.toPoint());
        QCoreApplication::processEvents();
    }
    void showSection(const char* raw) { click(one(QString("sidebar-") + raw)); }
    bool isOn(const char* name) { return one(name)->property("isOn").toBool(); }
    QString shownSection() {
        QString pane;
        for (const char* raw : {"general", "notifications", "sharing", "devices", "about"})
            if (!all(QString(raw) + "Pane").isEmpty()) pane += raw;
        return pane;
    }

    // A connected device of the given type and pairing.
    void connect(const std::string& id, const std::string& name, DeviceType type,
                 test::Pairing pairing) {
        if (!app.model) app.make();
        fakes.push_back(std::make_unique<test::FakeDevice>(
            test::FakeDeviceSetup{.id = id, .name = name, .type = type, .pairing = pairing}));
        app.model->components().connected->insert(fakes.back()->device);
        app.model->publish();
    }

    test::AppHarness app;
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::vector<std::string> calls;
    std::vector<std::unique_ptr<test::FakeDevice>> fakes;
    QQmlEngine engine;
    std::unique_ptr<ModelAdapter> adapter;
    std::unique_ptr<OffscreenScene> scene;
    int quits = 0;
    QStringList seen;
    QtMessageHandler previous = nullptr;
};

// ------------------------------------------------------------------ frame

using SettingsWindowQuick = SettingsQuick;

TEST_F(SettingsWindowQuick, NoOrAnInvalidStoredSectionOpensGeneralAndRewritesNothing) {
    struct Case {
        const char* name;
        std::optional<JSONValue> stored;
        const char* pane;
    } cases[] = {
        {"nothing stored", std::nullopt, "general"},
        {"unknown", JSONValue("advanced"), "general"},
        {"wrong case", JSONValue("Devices"), "general"},
        {"not a string", JSONValue(2), "general"},
        {"stored", JSONValue("about"), "about"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scene.reset();
        adapter.reset();
        app.defaults->remove("settingsSection");
        if (c.stored) app.defaults->set("settingsSection", *c.stored);
        ASSERT_TRUE(window());
        EXPECT_EQ(shownSection(), c.pane);
        for (const char* raw : {"general", "notifications", "sharing", "devices", "about"})
            EXPECT_EQ(one(QString("sidebar-") + raw)->property("isSelected").toBool(),
                      std::string(raw) == c.pane)
                << raw;
        EXPECT_EQ(app.defaults->value("settingsSection"), c.stored);
    }
}

TEST_F(SettingsWindowQuick, ChoosingARowStoresItAndShowsOnlyThatPane) {
    app.make();
    app.defaults->set("settingsSection", JSONValue("bogus"));
    ASSERT_TRUE(window());
    // The General row shown for an invalid value stores it when clicked,
    // and the window stays as it was.
    showSection("general");
    EXPECT_EQ(app.defaults->string("settingsSection"), "general");
    EXPECT_EQ(shownSection(), "general");

    showSection("devices");
    EXPECT_EQ(app.defaults->string("settingsSection"), "devices");
    EXPECT_EQ(shownSection(), "devices");
    EXPECT_EQ(one("sectionTitle")->property("text").toString(), "Devices");
    EXPECT_TRUE(one("sidebar-devices")->property("isSelected").toBool());
    EXPECT_FALSE(one("sidebar-general")->property("isSelected").toBool());
}

// The keyboard drives the window: Tab reaches the sidebar and every switch
// with a ring on the focused one, Up and Down change the section, Space and
// Return flip a switch.
TEST_F(SettingsWindowQuick, KeyboardWalksTheSidebarAndFlipsSwitches) {
    app.make();
    app.defaults->set("settingsSection", JSONValue("general"));
    ASSERT_TRUE(window());
    QQuickWindow* w = window()->window();
    if (!test::activateForKeys(w))
        PONTIL_SKIP() << "the offscreen platform does not activate windows";
    auto focused = [w] { return w->activeFocusItem(); };
    auto ringShown = [&] {
        QQuickItem* ring =
            focused() ? test::findItem(focused(), QStringLiteral("focusRing")) : nullptr;
        return ring && ring->isVisible();
    };
    // Tab until `name` has the focus, or give up after a lap of the window.
    auto tabTo = [w](const QString& name) { return test::tabTo(w, name, Qt::Key_Tab, 60); };

    ASSERT_TRUE(tabTo("sidebar-general"));
    EXPECT_TRUE(ringShown());
    struct Step {
        Qt::Key key;
        const char* section;
    } steps[] = {{Qt::Key_Down, "notifications"}, {Qt::Key_Down, "sharing"},
                 {Qt::Key_Up, "notifications"},   {Qt::Key_Up, "general"},
                 {Qt::Key_Up, "general"},         {Qt::Key_Down, "notifications"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.section);
        QTest::keyClick(w, step.key);
        QCoreApplication::processEvents();
        EXPECT_EQ(shownSection(), step.section);
        EXPECT_EQ(app.defaults->string("settingsSection"), step.section);
        ASSERT_TRUE(focused());
        EXPECT_EQ(focused()->objectName(), QString("sidebar-") + step.section);
        EXPECT_TRUE(ringShown());
    }

    // On to the pane's switches.
    ASSERT_TRUE(tabTo("sharesNotifications"));
    EXPECT_TRUE(ringShown());
    QTest::keyClick(w, Qt::Key_Space);
    EXPECT_EQ(app.defaults->boolean("sharesNotifications"), true);
    EXPECT_TRUE(isOn("sharesNotifications"));
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_EQ(app.defaults->boolean("sharesNotifications"), false);
    ASSERT_TRUE(tabTo("mirrorsNotifications"));
    QTest::keyClick(w, Qt::Key_Space);
    EXPECT_FALSE(*app.model->mirrorsNotifications);
    // Shift+Tab walks back.
    QTest::keyClick(w, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_NE(focused()->objectName(), "mirrorsNotifications");
}

// Tab moves the focus along the sidebar without choosing a section; an
// arrow then steps from the row that has the focus, not from the section
// shown.
TEST_F(SettingsWindowQuick, ArrowsStepFromTheFocusedRowNotTheShownSection) {
    app.make();
    struct Case {
        const char* shown;
        const char* focused;
        Qt::Key key;
        const char* section;
    } cases[] = {
        {"general", "sharing", Qt::Key_Down, "devices"},
        {"general", "sharing", Qt::Key_Up, "notifications"},
        {"general", "about", Qt::Key_Up, "devices"},
        {"devices", "general", Qt::Key_Down, "notifications"},
        // At either end there is nothing further: nothing changes.
        {"general", "about", Qt::Key_Down, "general"},
        {"devices", "general", Qt::Key_Up, "devices"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.shown) + ", " + c.focused + " focused");
        scene.reset();
        adapter.reset();
        app.defaults->set("settingsSection", JSONValue(c.shown));
        ASSERT_TRUE(window());
        QQuickWindow* w = window()->window();
        if (!test::activateForKeys(w))
            PONTIL_SKIP() << "the offscreen platform does not activate windows";
        const QString row = QString("sidebar-") + c.focused;
        ASSERT_TRUE(test::tabTo(w, row, Qt::Key_Tab, 60));
        ASSERT_EQ(shownSection().toStdString(), c.shown) << "Tab chose no section";

        QTest::keyClick(w, c.key);
        QCoreApplication::processEvents();
        EXPECT_EQ(shownSection().toStdString(), c.section);
        EXPECT_EQ(app.defaults->string("settingsSection"), c.section);
        const bool moved = std::string(c.section) != c.shown;
        EXPECT_EQ(test::focusedName(w).toStdString(),
                  (moved ? QString("sidebar-") + c.section : row).toStdString());
    }
}

TEST_F(SettingsWindowQuick, FixedSizeAndOnlyTheContentScrolls) {
    app.defaults->set("settingsSection", JSONValue("devices"));
    for (char n = '1'; n <= '8'; ++n)
        connect(std::string(31, 'a') + n, std::string("Phone ") + n, DeviceType::phone,
                test::Pairing::paired);
    auto* root = window();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->size(), QSizeF(680, 480));
    auto* content = one("content");
    ASSERT_TRUE(content);
    // Eight devices are taller than the window: the content scrolls, the
    // sidebar, outside the scrolling area, stays.
    EXPECT_GT(content->property("contentHeight").toReal(), content->height());
    auto* sidebar = one("sidebar");
    EXPECT_FALSE(content->isAncestorOf(sidebar));
    const QPointF sidebarAt = sidebar->mapToScene({0, 0});
    content->setProperty("contentY", 200);
    EXPECT_EQ(sidebar->mapToScene({0, 0}), sidebarAt);
    EXPECT_LT(one("sectionTitle")->mapToScene({0, 0}).y(), 0);
}

// ------------------------------------------------------------------- rows

using SettingsWindowRows = SettingsQuick;

TEST_F(SettingsWindowRows, GroupTitlesDetailsAndKeyCaps) {
    auto titled = load(R"(Column {
        width: 400
        SettingsGroup { objectName: "titled"; width: 400; title: "Keyboard shortcuts"
            SettingsRow { title: "Row" } }
        SettingsGroup { objectName: "untitled"; width: 400
            SettingsRow { title: "Only a title" }
            SettingsRow { objectName: "long"; title: "Row"
                detail: "A detail far too long for one line of a row this narrow, so it has to be cut" }
        }
    })");
    ASSERT_TRUE(titled);
    auto* title = one("groupTitle", one("titled", titled->root()));
    EXPECT_EQ(title->property("text").toString(), "KEYBOARD SHORTCUTS");
    EXPECT_TRUE(shown(title));
    // Without a title the group starts with its card.
    auto* untitled = one("untitled", titled->root());
    EXPECT_FALSE(shown(one("groupTitle", untitled)));
    EXPECT_EQ(one("groupCard", untitled)->y(), 0);

    auto rows = all("rowDetail", untitled);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_FALSE(shown(rows[0]));
    auto* detail = rows[1];
    EXPECT_TRUE(shown(detail));
    EXPECT_EQ(detail->property("lineCount").toInt(), 1);
    EXPECT_TRUE(detail->property("truncated").toBool());

    // The modifiers carry the PC keyboard's names.
    struct Case {
        QString symbol;
        QStringList caps;
    } cases[] = {{"", {}},
                 {"P", {"P"}},
                 {QString::fromUtf8("⌃⌥P"), {"Ctrl", "Alt", "P"}},
                 {"MM", {"M", "M"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol.toStdString());
        auto keys = load("KeyCaps { symbol: \"" + c.symbol.toUtf8() + "\" }");
        ASSERT_TRUE(keys);
        auto* repeater = one("caps", keys->root());
        ASSERT_EQ(repeater->property("count").toInt(), c.caps.size());
        QList<QQuickItem*> caps;
        for (auto* child : keys->root()->childItems())
            if (child != repeater) caps.push_back(child);
        ASSERT_EQ(caps.size(), c.caps.size());
        QStringList texts;
        for (auto* cap : caps) {
            EXPECT_GE(cap->width(), 20);
            EXPECT_GE(cap->height(), 20);
            texts << cap->childItems().front()->property("text").toString();
        }
        EXPECT_EQ(texts, c.caps);
        if (c.caps.isEmpty()) {
            EXPECT_EQ(keys->root()->implicitWidth(), 0);
        }
    }
}

// ------------------------------------------------------------------ panes

using SettingsPanesQuick = SettingsQuick;

TEST_F(SettingsPanesQuick, FreshValues) {
    app.defaults->set("pontDropReceiving", JSONValue("everyone"));
    ASSERT_TRUE(window());
    EXPECT_FALSE(isOn("opensAtLogin"));  // no login item here
    EXPECT_TRUE(one("segment-carousel")->property("isSelected").toBool());
    EXPECT_FALSE(one("segment-row")->property("isSelected").toBool());
    EXPECT_TRUE(isOn("usesShortcuts"));
    auto lines = all("shortcutLine");
    EXPECT_EQ(lines.size(), int(app.model->shortcuts()->shortcuts().size()));
    EXPECT_FALSE(lines.isEmpty());
    for (auto* line : lines) EXPECT_EQ(line->opacity(), 1.0);

    // Rows that name this computer say so in the desktop's words.
    auto titles = [&] {
        QStringList list;
        for (auto* t : all("rowTitle"))
            if (shown(t)) list << t->property("text").toString();
        return list;
    };
    showSection("notifications");
    EXPECT_TRUE(isOn("mirrorsNotifications"));
    EXPECT_FALSE(isOn("sharesNotifications"));
    EXPECT_TRUE(isOn("relaysPhones"));
    EXPECT_TRUE(titles().contains("Share this computer's notifications"))
        << titles().join(", ").toStdString();

    showSection("sharing");
    EXPECT_TRUE(isOn("allowsControl"));
    EXPECT_TRUE(titles().contains("Let my devices control this computer"))
        << titles().join(", ").toStdString();
    EXPECT_FALSE(one("choice-off")->property("isSelected").toBool());
    EXPECT_FALSE(one("choice-everyoneFor10Minutes")->property("isSelected").toBool());
    EXPECT_TRUE(one("choice-everyone")->property("isSelected").toBool());
}

// A key another program holds is listed as unavailable, as the screen
// reader reads it too, while the shortcuts are on and after they go off.
TEST_F(SettingsPanesQuick, AShortcutAnotherProgramHoldsShowsAsUnavailable) {
    auto keys = std::make_shared<FakeHotKeys>();
    keys->taken = {0x66};  // F
    app.env.hotKeys = keys;
    ASSERT_TRUE(window());
    const auto& table = app.model->shortcuts()->shortcuts();
    auto lines = all("shortcutLine");
    ASSERT_EQ(lines.size(), int(table.size()));
    const QString note = "Unavailable: another program uses this shortcut";
    auto held = [&] {
        QStringList names;
        for (auto* line : all("shortcutLine")) {
            auto* mark = one("shortcutHeld", line);
            if (mark && shown(mark)) {
                EXPECT_EQ(mark->property("text").toString(), note);
                QAccessibleInterface* face = QAccessible::queryAccessibleInterface(line);
                names << (face ? face->text(QAccessible::Name) : QString());
            }
        }
        return names;
    };
    auto expected = [&] {
        for (const auto& shortcut : table)
            if (shortcut.keysym == 0x66)
                return QString::fromStdString(shortcut.title) + ", " + note;
        return QString();
    };
    EXPECT_EQ(held(), QStringList{expected()});
    click(one("usesShortcuts"));
    EXPECT_EQ(held(), QStringList{expected()});
    keys->taken.clear();
    click(one("usesShortcuts"));
    EXPECT_TRUE(held().isEmpty());
}

TEST_F(SettingsPanesQuick, ShortcutsOffDimTheLinesWithoutHidingThem) {
    ASSERT_TRUE(window());
    click(one("usesShortcuts"));
    EXPECT_FALSE(*app.model->usesShortcuts);
    EXPECT_EQ(app.defaults->boolean("usesShortcuts"), false);
    EXPECT_FALSE(isOn("usesShortcuts"));
    for (auto* line : all("shortcutLine")) {
        EXPECT_DOUBLE_EQ(line->opacity(), 0.45);
        EXPECT_TRUE(shown(line));
    }
    click(one("usesShortcuts"));
    EXPECT_TRUE(*app.model->usesShortcuts);
    for (auto* line : all("shortcutLine")) EXPECT_EQ(line->opacity(), 1.0);

    click(one("segment-row"));
    EXPECT_EQ(*app.model->switcherStyle, PhoneSwitcherStyle::dropdown);
    EXPECT_EQ(app.defaults->string("switcherStyle"), "row");
    EXPECT_TRUE(one("segment-row")->property("isSelected").toBool());
}

TEST_F(SettingsPanesQuick, StoredSwitchesWriteTheirKeyAndShowItAgain) {
    app.defaults->set("settingsSection", JSONValue("notifications"));
    ASSERT_TRUE(window());
    // Neither key is published: the switch shows the new value only because
    // the change notice makes it read the key again.
    click(one("sharesNotifications"));
    EXPECT_EQ(app.defaults->boolean("sharesNotifications"), true);
    EXPECT_TRUE(isOn("sharesNotifications"));
    click(one("relaysPhones"));
    EXPECT_EQ(app.defaults->boolean("relaysPhones"), false);
    EXPECT_FALSE(isOn("relaysPhones"));
    click(one("mirrorsNotifications"));
    EXPECT_FALSE(*app.model->mirrorsNotifications);
    EXPECT_FALSE(isOn("mirrorsNotifications"));
}

TEST_F(SettingsPanesQuick, DeviceControlOffStopsTheScreenShareAndOnStartsNothing) {
    app.defaults->set("settingsSection", JSONValue("sharing"));
    ASSERT_TRUE(window());
    click(one("allowsControl"));
    EXPECT_FALSE(isOn("allowsControl"));
    EXPECT_EQ(calls, (std::vector<std::string>{"forbid", "stop any"}));
    click(one("allowsControl"));
    EXPECT_TRUE(isOn("allowsControl"));
    EXPECT_EQ(calls, (std::vector<std::string>{"forbid", "stop any", "allow"}));
}

TEST_F(SettingsPanesQuick, PontDropChoicesAndTheDownloadsFolder) {
    app.defaults->set("settingsSection", JSONValue("sharing"));
    ASSERT_TRUE(window());
    EXPECT_TRUE(one("choice-off")->property("isSelected").toBool());
    click(one("choice-everyone"));
    EXPECT_EQ(*app.model->pontDropReceiving, PontDrop::Receiving::everyone);
    EXPECT_EQ(app.defaults->string("pontDropReceiving"), "everyone");
    EXPECT_TRUE(one("choice-everyone")->property("isSelected").toBool());
    EXPECT_FALSE(one("choice-off")->property("isSelected").toBool());
    // The mode already chosen is chosen again.
    click(one("choice-everyone"));
    EXPECT_EQ(*app.model->pontDropReceiving, PontDrop::Receiving::everyone);

    click(one("openDownloads"));
    EXPECT_EQ(workspace->opened(), (std::vector<std::string>{fileUrl(app.model->downloads())}));
}

TEST_F(SettingsPanesQuick, DevicesListsConnectedPairedOnesWithDividersAfterTheFirst) {
    using test::Pairing;
    app.defaults->set("settingsSection", JSONValue("devices"));
    app.make();
    connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1", "Asked", DeviceType::phone, Pairing::requested);
    connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2", "Stranger", DeviceType::laptop, Pairing::none);
    ASSERT_TRUE(window());
    EXPECT_TRUE(shown(one("noDevices")));
    EXPECT_FALSE(shown(one("deviceList")));

    connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa3", "Pixel", DeviceType::phone, Pairing::paired);
    EXPECT_FALSE(shown(one("noDevices")));
    ASSERT_EQ(all("unpair").size(), 1);
    for (auto* divider : all("deviceDivider")) EXPECT_FALSE(shown(divider));

    connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa4", "Desk", DeviceType::desktop, Pairing::paired);
    connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa5", "Living room", DeviceType::tv, Pairing::paired);
    connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa6", "Tab", DeviceType::tablet, Pairing::paired);
    connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa7", "Book", DeviceType::laptop, Pairing::paired);
    // In name order, each with its icon and kind; a divider before all but
    // the first, inset under the text.
    using Row = std::tuple<std::string, int, std::string, bool>;
    auto icon = [](Lucide::Value v) { return Lucide(v).index(); };
    std::vector<Row> rows;
    QList<QQuickItem*> entries;
    collect(
        window(), [](QQuickItem* i) { return i->objectName().startsWith("device-"); }, entries);
    for (auto* entry : entries) {
        auto* divider = one("deviceDivider", entry);
        auto* title = one("rowTitle", entry);
        auto* row = title->parentItem()->parentItem();
        if (shown(divider)) {
            EXPECT_EQ(divider->childItems().front()->x(), 56);
        }
        rows.push_back(
            {title->property("text").toString().toStdString(), row->property("icon").toInt(),
             one("rowDetail", entry)->property("text").toString().toStdString(), shown(divider)});
    }
    EXPECT_EQ(rows, (std::vector<Row>{{"Book", icon(Lucide::laptop), "Computer", false},
                                      {"Desk", icon(Lucide::laptop), "Computer", true},
                                      {"Living room", icon(Lucide::tv), "TV", true},
                                      {"Pixel", icon(Lucide::smartphone), "Phone", true},
                                      {"Tab", icon(Lucide::smartphone), "Phone", true}}));
}

TEST_F(SettingsPanesQuick, DevicesDividersFollowTheListOrder) {
    using test::Pairing;
    app.defaults->set("settingsSection", JSONValue("devices"));
    app.make();
    connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1", "Alpha", DeviceType::phone, Pairing::paired);
    connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2", "Beta", DeviceType::phone, Pairing::paired);
    connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa3", "Gamma", DeviceType::phone, Pairing::paired);
    ASSERT_TRUE(window());
    // Three rows, two dividers; the row drawn first has none.
    auto dividers = all("deviceDivider");
    ASSERT_EQ(dividers.size(), 3);
    int visible = 0;
    for (auto* d : dividers) visible += shown(d);
    EXPECT_EQ(visible, 2);
    QQuickItem* top = nullptr;
    for (auto* d : dividers)
        if (!top || d->mapToScene({0, 0}).y() < top->mapToScene({0, 0}).y()) top = d;
    EXPECT_FALSE(shown(top));

    // Unpairing the first device, without a confirmation, takes it off the
    // list when the model publishes (the device's event does that in the
    // program; these devices were put in the registry by hand). The new first
    // row loses its divider.
    ASSERT_TRUE(test::guardsOpen(window()));
    click(all("unpair").front());
    EXPECT_FALSE(fakes[0]->device->isPaired());
    app.model->publish();
    EXPECT_EQ(all("unpair").size(), 2);
    visible = 0;
    for (auto* d : all("deviceDivider")) visible += shown(d);
    EXPECT_EQ(visible, 1);
}

// Unpair pressed from the keyboard: the rows are made again without the
// device, and the keyboard goes to the row now in its place, ringed (the
// next device's), or to the previous row when it was the last: to the row
// itself, never to another device's Unpair. Tab reaches that row's Unpair.
TEST_F(SettingsPanesQuick, UnpairHandsTheKeyboardToTheNextRowNotItsUnpair) {
    using test::Pairing;
    app.defaults->set("settingsSection", JSONValue("devices"));
    app.make();
    connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1", "Alpha", DeviceType::phone, Pairing::paired);
    connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2", "Beta", DeviceType::phone, Pairing::paired);
    connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa3", "Gamma", DeviceType::phone, Pairing::paired);
    ASSERT_TRUE(window());
    QQuickWindow* w = window()->window();
    if (!test::activateForKeys(w))
        PONTIL_SKIP() << "the offscreen platform does not activate windows";
    QQuickItem* beta = unpairOf("Beta");
    ASSERT_TRUE(beta);
    beta->forceActiveFocus(Qt::TabFocusReason);
    struct Step {
        const char* pressed;
        const char* next;
    } steps[] = {{"Beta", "Gamma"}, {"Gamma", "Alpha"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.pressed);
        ASSERT_EQ(test::readerView(w->activeFocusItem()).name,
                  "Unpair " + std::string(step.pressed));
        // The user has seen the rows as they are now.
        ASSERT_TRUE(test::guardsOpen(window()));
        QTest::keyClick(w, Qt::Key_Space);
        app.model->publish();
        QCoreApplication::processEvents();
        QQuickItem* focused = w->activeFocusItem();
        ASSERT_TRUE(focused && focused->objectName() == "deviceRow")
            << "the focus is on '" << test::focusedName(w).toStdString() << "'";
        EXPECT_EQ(test::readerView(focused).name, step.next);
        EXPECT_TRUE(test::focusRingShown(focused));
        // Tab goes on to the row's own Unpair.
        ASSERT_TRUE(test::guardsOpen(window()));
        QTest::keyClick(w, Qt::Key_Tab);
        EXPECT_EQ(test::readerView(w->activeFocusItem()).name, "Unpair " + std::string(step.next));
    }
}

// A second press never unpairs a second device: as one leaves, the rows
// move and the next device's Unpair comes under the pointer; it takes no
// key, no repeat of the key held down and no click for the guard time, and
// the keys, on the row, reach no Unpair at any time. Once the user has seen
// the rows, a click unpairs it.
TEST_F(SettingsPanesQuick, ASecondPressOrAHeldKeyUnpairsNoSecondDevice) {
    using test::Pairing;
    app.defaults->set("settingsSection", JSONValue("devices"));
    app.make();
    ASSERT_TRUE(window());
    QQuickWindow* w = window()->window();
    if (!test::activateForKeys(w))
        PONTIL_SKIP() << "the offscreen platform does not activate windows";
    // `at`: the time the window system stamped on it.
    auto key = [&](QEvent::Type type, bool repeat, ulong at = 0) {
        QKeyEvent event(type, Qt::Key_Return, Qt::NoModifier, "\r", repeat);
        event.setTimestamp(at);
        QCoreApplication::sendEvent(w, &event);
    };
    auto centre = [](QQuickItem* item) {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    };
    // The first press on the middle row's Unpair, the model publishing the
    // list without it, then the second way in.
    struct Case {
        const char* name;
        std::function<void(QQuickItem* middle)> first;
        std::function<void(QPoint at)> second;
    } cases[] = {
        {"Return twice",
         [&](QQuickItem* middle) {
             middle->forceActiveFocus(Qt::TabFocusReason);
             QTest::keyClick(w, Qt::Key_Return);
         },
         [&](QPoint) { QTest::keyClick(w, Qt::Key_Return); }},
        // The X server's repeats come as releases and presses marked so.
        {"Return held",
         [&](QQuickItem* middle) {
             middle->forceActiveFocus(Qt::TabFocusReason);
             key(QEvent::KeyPress, false);
         },
         [&](QPoint) {
             for (int i = 0; i < 3; ++i) {
                 key(QEvent::KeyRelease, true);
                 key(QEvent::KeyPress, true);
             }
             key(QEvent::KeyRelease, false);
         }},
        // Read apart, a repeat's release and press come unmarked, each pair
        // at one time; held past the guard's time.
        {"Return held past the guard, its repeats read apart",
         [&](QQuickItem* middle) {
             middle->forceActiveFocus(Qt::TabFocusReason);
             key(QEvent::KeyPress, false, 5000);
         },
         [&](QPoint) {
             ASSERT_TRUE(test::guardsOpen(window()));
             for (ulong at = 5500; at < 5650; at += 50) {
                 key(QEvent::KeyRelease, false, at);
                 key(QEvent::KeyPress, false, at);
             }
             key(QEvent::KeyRelease, false, 5700);
         }},
        {"a double-click",
         [&](QQuickItem* middle) { QTest::mouseClick(w, Qt::LeftButton, {}, centre(middle)); },
         [&](QPoint at) { QTest::mouseDClick(w, Qt::LeftButton, {}, at); }},
        // "Did it take?": Return again once the rows were seen, as late as
        // the user likes.
        {"Return again once the rows were seen",
         [&](QQuickItem* middle) {
             middle->forceActiveFocus(Qt::TabFocusReason);
             QTest::keyClick(w, Qt::Key_Return);
         },
         [&](QPoint) {
             ASSERT_TRUE(test::guardsOpen(window()));
             QTest::keyClick(w, Qt::Key_Return);
             QTest::keyClick(w, Qt::Key_Space);
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Three phones of the case's own, listed together.
        const std::string prefix = std::to_string(++n) + " ";
        const size_t first = fakes.size();
        for (const char* name : {"Alpha", "Beta", "Gamma"})
            connect(std::string("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa") + char('a' + n) +
                        char('0' + fakes.size() - first),
                    prefix + name, DeviceType::phone, Pairing::paired);
        app.model->publish();
        ASSERT_TRUE(test::guardsOpen(window()));
        QQuickItem* beta = unpairOf(prefix + "Beta");
        ASSERT_TRUE(beta);
        c.first(beta);
        app.model->publish();
        QCoreApplication::processEvents();
        ASSERT_FALSE(fakes[first + 1]->device->isPaired());
        // The next device's Unpair, in the place of the one pressed (the
        // pane may scroll as the list shrinks: aimed where it is now).
        QQuickItem* gamma = unpairOf(prefix + "Gamma");
        ASSERT_TRUE(gamma);
        c.second(centre(gamma));
        app.model->publish();
        QCoreApplication::processEvents();
        EXPECT_TRUE(fakes[first]->device->isPaired());
        EXPECT_TRUE(fakes[first + 2]->device->isPaired()) << "the second device was unpaired";
        // Seen, the row answers a press at once.
        ASSERT_TRUE(test::guardsOpen(window()));
        QQuickItem* next = unpairOf(prefix + "Gamma");
        // Gone: the case failed above.
        if (!next) continue;
        QTest::mouseClick(w, Qt::LeftButton, {}, centre(next));
        EXPECT_FALSE(fakes[first + 2]->device->isPaired());
        app.model->publish();
        // The next case starts from an empty list.
        ASSERT_TRUE(test::guardsOpen(window()));
        QQuickItem* alpha = unpairOf(prefix + "Alpha");
        ASSERT_TRUE(alpha);
        QTest::mouseClick(w, Qt::LeftButton, {}, centre(alpha));
        app.model->publish();
        QCoreApplication::processEvents();
        ASSERT_TRUE(all("unpair").isEmpty());
    }
}

// A screen reader reads each switch as a check box and each choice (a
// PontDrop mode, a switcher style) as a radio button, checked as it shows,
// and the sidebar's sections as tabs, the shown one selected. The state is
// the owner's: a click the owner takes reads as the new state, a click on
// the chosen choice leaves it chosen, and a refused switch reads as off.
TEST_F(SettingsPanesQuick, SwitchesAndChoicesReadTheirStates) {
    // The login item cannot be written (a file stands where its folder
    // goes; root ignores modes), so turning "Open at login" on is refused.
    const auto config = app.folder.path() / "config";
    std::ofstream(config) << "x";
    app.env.loginItem =
        std::make_shared<LoginItem>(config / "autostart", "/usr/bin/pontil", "com.varnholt.pontil",
                                    std::make_shared<CapturingLogSink>());
    ASSERT_TRUE(window());
    struct Case {
        const char* name;
        QAccessible::Role role;
        bool on;  // checked; for a tab, selected
    };
    auto expectReads = [&](const char* section, std::initializer_list<Case> cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(section) + " " + c.name);
            const test::ReaderView view = test::readerView(one(c.name));
            EXPECT_EQ(view.role, c.role);
            if (c.role == QAccessible::PageTab) {
                EXPECT_EQ(bool(view.state.selected), c.on);
            } else {
                EXPECT_TRUE(view.state.checkable);
                EXPECT_EQ(bool(view.state.checked), c.on);
            }
        }
    };
    using R = QAccessible::Role;
    expectReads("general", {{"sidebar-general", R::PageTab, true},
                            {"sidebar-sharing", R::PageTab, false},
                            {"opensAtLogin", R::CheckBox, false},
                            {"usesShortcuts", R::CheckBox, true},
                            {"segment-carousel", R::RadioButton, true},
                            {"segment-row", R::RadioButton, false}});
    click(one("opensAtLogin"));
    click(one("segment-carousel"));
    click(one("usesShortcuts"));
    expectReads("general, clicked", {{"opensAtLogin", R::CheckBox, false},
                                     {"segment-carousel", R::RadioButton, true},
                                     {"usesShortcuts", R::CheckBox, false}});
    click(one("segment-row"));
    expectReads("general, the other style", {{"segment-carousel", R::RadioButton, false},
                                             {"segment-row", R::RadioButton, true}});

    showSection("notifications");
    expectReads("notifications", {{"sidebar-general", R::PageTab, false},
                                  {"sidebar-notifications", R::PageTab, true},
                                  {"mirrorsNotifications", R::CheckBox, true},
                                  {"sharesNotifications", R::CheckBox, false},
                                  {"relaysPhones", R::CheckBox, true}});
    click(one("sharesNotifications"));
    expectReads("notifications, clicked", {{"sharesNotifications", R::CheckBox, true}});

    showSection("sharing");
    expectReads("sharing", {{"allowsControl", R::CheckBox, true},
                            {"choice-off", R::RadioButton, true},
                            {"choice-everyoneFor10Minutes", R::RadioButton, false},
                            {"choice-everyone", R::RadioButton, false}});
    click(one("choice-off"));
    expectReads("sharing, the chosen one clicked", {{"choice-off", R::RadioButton, true}});
    click(one("choice-everyone"));
    expectReads("sharing, another one clicked",
                {{"choice-off", R::RadioButton, false}, {"choice-everyone", R::RadioButton, true}});

    // A switch whose owner takes no notice of the press stays as it was.
    auto alone = load("SettingsSwitch { isOn: false }");
    ASSERT_TRUE(alone);
    click(alone->root());
    EXPECT_FALSE(bool(test::readerView(alone->root()).state.checked));
}

TEST_F(SettingsPanesQuick, OpenAtLoginWritesTheEntryAndShowsARefusalAsOff) {
    auto log = std::make_shared<CapturingLogSink>();
    auto config = app.folder.path() / "config";
    app.env.loginItem = std::make_shared<LoginItem>(config / "autostart", "/usr/bin/pontil",
                                                    "com.varnholt.pontil", log);
    ASSERT_TRUE(window());
    click(one("opensAtLogin"));
    EXPECT_TRUE(isOn("opensAtLogin"));
    EXPECT_TRUE(std::filesystem::exists(config / "autostart/com.varnholt.pontil.desktop"));
    click(one("opensAtLogin"));
    EXPECT_FALSE(isOn("opensAtLogin"));
    EXPECT_FALSE(std::filesystem::exists(config / "autostart/com.varnholt.pontil.desktop"));
    EXPECT_TRUE(log->lines().empty());

    // The folder cannot be made (a file stands in its way; root ignores
    // modes): one log line, and the switch shows off, not the choice.
    std::filesystem::remove_all(config);
    std::ofstream(config) << "x";
    click(one("opensAtLogin"));
    EXPECT_FALSE(isOn("opensAtLogin"));
    EXPECT_EQ(log->messages(LogLevel::error).size(), 1u);
}

TEST_F(SettingsPanesQuick, AboutShowsTheVersionNoUpdateCheckAndQuits) {
    app.defaults->set("settingsSection", JSONValue("about"));
    ASSERT_TRUE(window());
    EXPECT_EQ(one("version")->property("text").toString(),
              "Version " + QString::fromStdString(AppUpdater().version()));
    // No update framework: nothing anywhere offers a check.
    QList<QQuickItem*> offers;
    collect(
        window(),
        [](QQuickItem* i) { return i->property("text").toString().contains("Check for updates"); },
        offers);
    EXPECT_TRUE(offers.isEmpty());
    EXPECT_EQ(quits, 0);
    click(one("quit"));
    EXPECT_EQ(quits, 1);
}

// ---------------------------------------------------------------- renders

// Each pane light beside dark, as the review keeps them.
TEST_F(SettingsWindowQuick, RendersEveryPaneLightAndDark) {
    using test::Pairing;
    app.make();
    connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1", "Pixel 8", DeviceType::phone, Pairing::paired);
    connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa2", "Studio", DeviceType::desktop, Pairing::paired);
    connect("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa3", "Living room", DeviceType::tv, Pairing::paired);
    ASSERT_TRUE(window());
    for (const char* raw : {"general", "notifications", "sharing", "devices", "about"}) {
        SCOPED_TRACE(raw);
        showSection(raw);
        // The section's fade has run its course.
        auto* stack = one("sectionTitle")->parentItem();
        QDeadlineTimer deadline(30000);
        while (stack->opacity() < 1.0 && !deadline.hasExpired()) QTest::qWait(20);
        ASSERT_EQ(stack->opacity(), 1.0);
        setDark(false);
        const QImage light = scene->grab();
        setDark(true);
        const QImage dark = scene->grab();
        ASSERT_EQ(light.size(), QSize(680, 480));
        // The window's own fill follows the appearance.
        EXPECT_NE(light.pixelColor(400, 470), dark.pixelColor(400, 470));
        QImage both(light.width() * 2, light.height(), QImage::Format_ARGB32_Premultiplied);
        both.fill(Qt::transparent);
        QPainter painter(&both);
        painter.drawImage(0, 0, light);
        painter.drawImage(light.width(), 0, dark);
        painter.end();
        test::keepForReview(both, QStringLiteral("settings-") + QLatin1String(raw));
        test::expectAllNamed(scene->root()->window(), QLatin1String(raw));
        // What a sighted user reads reaches a screen reader too: the pane
        // is named by its section, and every title, detail and key of it is
        // read.
        EXPECT_EQ(test::readerView(one("content")).name,
                  one("sectionTitle")->property("text").toString().toStdString());
        EXPECT_EQ(test::unreadTexts(scene->root()).join(", ").toStdString(), "");
        if (std::string(raw) == "devices") {
            // Each device's button says which device it unpairs.
            std::vector<std::string> unpairs;
            for (auto* button : all("unpair")) unpairs.push_back(test::readerView(button).name);
            std::sort(unpairs.begin(), unpairs.end());
            EXPECT_EQ(unpairs, (std::vector<std::string>{"Unpair Living room", "Unpair Pixel 8",
                                                         "Unpair Studio"}));
        }
    }
}

}  // namespace
}  // namespace pontil

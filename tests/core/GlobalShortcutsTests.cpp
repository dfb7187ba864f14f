#include <gtest/gtest.h>

#include "Pontil/platform/fake/CapturingLogSink.h"
#include "Pontil/platform/fake/FakeHotKeys.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "tests/core/AppTestSupport.h"
#include "tests/core/ModelTestSupport.h"

namespace pontil {
namespace global_shortcuts_tests {
namespace {

using test::FakeDevice;

constexpr uint32_t kA = 0x61, kC = 0x63, kF = 0x66, kM = 0x6d, kR = 0x72;
const std::vector<uint32_t> kLetters{kA, kC, kF, kM, kR};

// ---------------------------------------------------------------- the table alone

// Five keys whose actions note the letter they stand for.
class TableFixture {
  public:
    TableFixture() {
        std::vector<GlobalShortcuts::Shortcut> table;
        for (auto key : kLetters)
            table.push_back({0, key, std::string("\u2303\u2325") + char(std::toupper(int(key))),
                             std::string("Key ") + char(key),
                             [this, key] { ran.push_back(char(key)); }});
        shortcuts = std::make_shared<GlobalShortcuts>(table, keys, queue, Log("shortcuts", log));
    }
    // Presses each key once and runs what the presses posted.
    std::string pressAll() {
        ran.clear();
        for (auto key : kLetters) keys->press(key);
        queue->runPending();
        return ran;
    }

    std::shared_ptr<FakeHotKeys> keys = std::make_shared<FakeHotKeys>();
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    std::shared_ptr<GlobalShortcuts> shortcuts;
    std::string ran;
};

TEST(GlobalShortcutsTable, SwitchingOffAndOnLeavesOneGrabAndOneRunPerKey) {
    TableFixture f;
    EXPECT_EQ(f.pressAll(), "");
    f.shortcuts->setEnabled(true);
    EXPECT_EQ(f.shortcuts->grabbed(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(f.pressAll(), "acfmr");
    f.shortcuts->setEnabled(false);
    EXPECT_TRUE(f.keys->grabbed.empty());
    EXPECT_EQ(f.pressAll(), "");
    for (int round = 0; round < 2; ++round) {
        f.shortcuts->setEnabled(true);
        f.shortcuts->setEnabled(true);  // the current value: nothing more
        EXPECT_EQ(f.keys->grabCalls, 5 * (round + 2));
        EXPECT_EQ(f.pressAll(), "acfmr");
        f.shortcuts->setEnabled(false);
    }
}

TEST(GlobalShortcutsTable, AKeyHeldElsewhereIsPassedOverNamedOnceAndTheOthersWork) {
    TableFixture f;
    f.keys->taken = {kF};
    for (int round = 0; round < 2; ++round) {
        f.shortcuts->setEnabled(true);
        EXPECT_EQ(f.shortcuts->grabbed(), (std::vector<int>{1, 2, 4, 5}));
        EXPECT_EQ(f.pressAll(), "acmr");
        f.shortcuts->setEnabled(false);
        // Still known while off, for the settings to show.
        EXPECT_EQ(*f.shortcuts->refused, std::vector<int>{3});
    }
    f.keys->taken.clear();
    f.shortcuts->setEnabled(true);
    EXPECT_TRUE(f.shortcuts->refused->empty());
    // Named as the keyboard names it, once however often it is refused.
    const std::string line =
        "Could not use the shortcut Ctrl+Alt+F (Key f): another program holds it";
    EXPECT_EQ(f.log->count(line), 1u);
    EXPECT_EQ(f.log->lines().size(), 1u);
}

TEST(GlobalShortcutsTable, NoSystemKeysAtAllIsNoRefusalToLog) {
    TableFixture f;
    f.shortcuts = std::make_shared<GlobalShortcuts>(
        std::vector<GlobalShortcuts::Shortcut>{{0, kA, "\u2303\u2325A", "A", nullptr}},
        std::make_shared<NoHotKeys>(), f.queue, Log("shortcuts", f.log));
    f.shortcuts->setEnabled(true);
    EXPECT_TRUE(f.shortcuts->grabbed().empty());
    EXPECT_TRUE(f.log->lines().empty());
}

TEST(GlobalShortcutsTable, AnActionRunsAfterThePressReportReturns) {
    TableFixture f;
    f.shortcuts->setEnabled(true);
    f.keys->press(kR);
    EXPECT_EQ(f.ran, "");
    // The task keeps the table even when its owner lets go first.
    std::weak_ptr<GlobalShortcuts> weak = f.shortcuts;
    f.shortcuts.reset();
    f.queue->runPending();
    EXPECT_EQ(f.ran, "r");
    EXPECT_TRUE(weak.expired());
}

// ---------------------------------------------------------------- in the model

class ModelKeysFixture {
  public:
    ModelKeysFixture() {
        app.env.hotKeys = keys;
        app.env.panel = panel;
        panel->setOwner([this] { ++toggles; });
    }
    AppModel& model() {
        if (!app.model) app.make();
        return *app.model;
    }
    FakeDevice& connect(const test::FakeDeviceSetup& setup) {
        fakes.push_back(std::make_unique<FakeDevice>(setup));
        model().components().connected->insert(fakes.back()->device);
        model().publish();
        return *fakes.back();
    }
    void press(uint32_t key) {
        keys->press(key);
        app.queue->runPending();
    }

    test::AppHarness app;
    std::shared_ptr<FakeHotKeys> keys = std::make_shared<FakeHotKeys>();
    std::shared_ptr<MenuBarPanel> panel = std::make_shared<MenuBarPanel>();
    int toggles = 0;
    std::vector<std::unique_ptr<FakeDevice>> fakes;
};

TEST(GlobalShortcutsModel, TheTableTheSettingsShow) {
    ModelKeysFixture f;
    std::vector<std::tuple<int64_t, uint32_t, std::string, std::string>> shown;
    for (const auto& s : f.model().shortcuts()->shortcuts())
        shown.emplace_back(s.keyCode, s.keysym, s.symbol, s.title);
    EXPECT_EQ(shown, (decltype(shown){
                         {0, kA, "\u2303\u2325A", "Open Pontil"},
                         {8, kC, "\u2303\u2325C", "Send clipboard"},
                         {3, kF, "\u2303\u2325F", "Send files"},
                         {46, kM, "\u2303\u2325M", "Mirror phone"},
                         {15, kR, "\u2303\u2325R", "Ring phone"},
                     }));
}

TEST(GlobalShortcutsModel, TheSettingDecidesWhatIsGrabbedAtStart) {
    struct Case {
        const char* name;
        std::optional<JSONValue> stored;
        size_t grabbed;
    } cases[] = {
        {"nothing stored", std::nullopt, 5},
        {"on", JSONValue(true), 5},
        {"off", JSONValue(false), 0},
        {"not a Boolean", JSONValue("false"), 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelKeysFixture f;
        if (c.stored) f.app.defaults->set("usesShortcuts", *c.stored);
        f.model();
        EXPECT_EQ(f.keys->grabbed.size(), c.grabbed);
    }
}

TEST(GlobalShortcutsModel, WritingTheSettingStoresEveryTimeAndGrabsOnlyOnChange) {
    ModelKeysFixture f;
    auto& model = f.model();
    ASSERT_EQ(f.keys->grabCalls, 5);
    f.app.defaults->remove("usesShortcuts");
    model.usesShortcuts = true;
    EXPECT_EQ(f.app.defaults->boolean("usesShortcuts"), true);
    EXPECT_EQ(f.keys->grabCalls, 5);
    model.usesShortcuts = false;
    EXPECT_TRUE(f.keys->grabbed.empty());
    EXPECT_EQ(f.app.defaults->boolean("usesShortcuts"), false);
    model.usesShortcuts = true;
    EXPECT_EQ(f.keys->grabCalls, 10);
    EXPECT_EQ(f.keys->grabbed.size(), 5u);
}

TEST(GlobalShortcutsModel, KeysActOnThePrimaryDeviceAndOpenThePanel) {
    ModelKeysFixture f;
    f.model();
    f.press(kA);
    EXPECT_EQ(f.toggles, 1);
    // No device: ringing does nothing and shows nothing.
    f.press(kR);
    EXPECT_FALSE(*f.model().finding);

    const std::string phone = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";
    auto& device = f.connect({.id = phone, .name = "Pixel"});
    ASSERT_EQ(*f.model().primaryId, phone);
    const auto before = device.channel->sent().size();
    f.press(kR);
    auto sent = device.channel->sent();
    sent.erase(sent.begin(), sent.begin() + long(before));
    EXPECT_EQ(sent, (std::vector<std::string>{std::string(PacketType::findMyPhone),
                                              "pontil.location.request"}));
    EXPECT_EQ(*f.model().finding, phone);
    f.press(kA);
    EXPECT_EQ(f.toggles, 2);
}

TEST(GlobalShortcutsModel, KeysPressedAfterTheModelIsGoneDoNothing) {
    ModelKeysFixture f;
    f.connect({.id = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1", .name = "Pixel"});
    auto table = f.model().shortcuts();
    // The link start lands first, so nothing posts to a queue that is gone.
    ASSERT_TRUE(f.app.runUntil([&] { return !f.model().isLinking(); }));
    f.app.dropModel();
    f.app.queue->runPending();
    const auto before = f.fakes.front()->channel->sent();
    // The table outlives the model in someone's hands: its actions find no model.
    for (const auto& s : table->shortcuts())
        if (s.keysym != kA) s.action();
    EXPECT_EQ(f.fakes.front()->channel->sent(), before);
}

}  // namespace
}  // namespace global_shortcuts_tests
}  // namespace pontil

// The settings window's presenters, the model's settings, the autostart
// entry behind "Open at login" and the updater that this build leaves out.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "Pontil/core/AppUpdater.h"
#include "Pontil/core/LoginItem.h"
#include "Pontil/core/SettingsPresenter.h"
#include "Pontil/platform/fake/CapturingLogSink.h"
#include "tests/core/AppTestSupport.h"

namespace pontil {
namespace settings_tests {
namespace {

namespace SP = SettingsPresenter;

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return "popen failed";
    std::array<char, 512> buffer{};
    while (auto n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    int status = ::pclose(pipe);
    return status == 0 ? out : "exit " + std::to_string(status) + ": " + out;
}

// ------------------------------------------------------------------ sections

TEST(SettingsWindowSections, TheStoredSectionOrGeneral) {
    struct Case {
        const char* name;
        std::optional<JSONValue> stored;
        SettingsSection shown;
    } cases[] = {
        {"nothing stored", std::nullopt, SettingsSection::general},
        {"devices", JSONValue("devices"), SettingsSection::devices},
        {"about", JSONValue("about"), SettingsSection::about},
        {"unknown", JSONValue("advanced"), SettingsSection::general},
        {"wrong case", JSONValue("Sharing"), SettingsSection::general},
        {"not a string", JSONValue(3), SettingsSection::general},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto defaults = Defaults::inMemory();
        if (c.stored) defaults->set(SP::kSectionKey, *c.stored);
        auto before = defaults->value(SP::kSectionKey);
        EXPECT_EQ(SP::storedSection(*defaults), c.shown);
        // Reading leaves an invalid value as it was until a row is picked.
        EXPECT_EQ(defaults->value(SP::kSectionKey), before);
    }
}

TEST(SettingsWindowSections, SidebarOrderTitlesAndChoosing) {
    std::vector<std::tuple<std::string, std::string, std::string>> shown;
    for (auto s : SP::sections()) shown.emplace_back(SP::rawValue(s), SP::title(s), SP::icon(s));
    EXPECT_EQ(shown, (decltype(shown){{"general", "General", "settings"},
                                      {"notifications", "Notifications", "bell"},
                                      {"sharing", "Sharing", "send"},
                                      {"devices", "Devices", "smartphone"},
                                      {"about", "About", "badge-check"}}));
    for (auto s : SP::sections()) EXPECT_EQ(SP::fromRawValue(SP::rawValue(s)), s);

    auto defaults = Defaults::inMemory();
    defaults->set(SP::kSectionKey, JSONValue("bogus"));
    // Choosing the General row shown for an invalid value stores it.
    SP::choose(*defaults, SP::storedSection(*defaults));
    EXPECT_EQ(defaults->string(SP::kSectionKey), "general");
    SP::choose(*defaults, SettingsSection::sharing);
    EXPECT_EQ(SP::storedSection(*defaults), SettingsSection::sharing);
}

// ------------------------------------------------------------------- panes

TEST(SettingsPanesRows, IconAndKindByDeviceType) {
    struct Case {
        DeviceType type;
        const char* icon;
        const char* kind;
    } cases[] = {
        {DeviceType::phone, "smartphone", "Phone"},
        {DeviceType::tablet, "smartphone", "Phone"},
        {DeviceType::tv, "tv", "TV"},
        {DeviceType::desktop, "laptop", "Computer"},
        {DeviceType::laptop, "laptop", "Computer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type.rawValue()));
        EXPECT_EQ(SP::settingsIcon(c.type), c.icon);
        EXPECT_EQ(SP::kindName(c.type), c.kind);
    }
}

DeviceState device(std::string id, DeviceType type, PairState pair) {
    DeviceState d;
    d.id = id;
    d.name = "Name " + id;
    d.type = type;
    d.pairState = pair;
    d.isPaired = pair == PairState::paired;
    return d;
}

TEST(SettingsPanesRows, DevicesListsOnlyPairedOnesWithDividersAfterTheFirst) {
    using P = PairState;
    std::vector<DeviceState> none{device("a", DeviceType::phone, P::notPaired),
                                  device("b", DeviceType::laptop, P::requested),
                                  device("c", DeviceType::tv, P::requestedByPeer)};
    EXPECT_TRUE(SP::deviceRows(none).empty());
    EXPECT_TRUE(SP::deviceRows({}).empty());

    auto one = SP::deviceRows(
        {device("a", DeviceType::phone, P::notPaired), device("b", DeviceType::tablet, P::paired)});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].id, "b");
    EXPECT_EQ(one[0].name, "Name b");
    EXPECT_EQ(one[0].icon, "smartphone");
    EXPECT_EQ(one[0].kind, "Phone");
    EXPECT_FALSE(one[0].dividerBefore);

    auto three = SP::deviceRows(
        {device("x", DeviceType::tv, P::paired), device("y", DeviceType::phone, P::requested),
         device("z", DeviceType::desktop, P::paired), device("w", DeviceType::phone, P::paired)});
    std::vector<std::pair<std::string, bool>> shown;
    for (const auto& r : three) shown.emplace_back(r.id, r.dividerBefore);
    EXPECT_EQ(shown, (decltype(shown){{"x", false}, {"z", true}, {"w", true}}));
    EXPECT_EQ(SP::kRowInset, 56);
}

TEST(SettingsPanesRows, PontDropChoicesAndShortcutDimming) {
    auto choices = SP::pontDropChoices(PontDrop::Receiving::everyoneFor10Minutes);
    std::vector<std::tuple<std::string, bool, bool>> shown;
    for (const auto& c : choices) shown.emplace_back(c.title, c.selected, c.dividerBefore);
    EXPECT_EQ(shown, (decltype(shown){{"Paired devices only", false, false},
                                      {"Everyone for 10 minutes", true, true},
                                      {"Everyone", false, true}}));
    EXPECT_EQ(choices[2].raw, PontDrop::Receiving(PontDrop::Receiving::everyone).rawValue());
    EXPECT_EQ(SP::shortcutOpacity(true), 1.0);
    EXPECT_EQ(SP::shortcutOpacity(false), 0.45);
}

// The model's settings over a spying screen host and input-share plugin.
class SpyInputShare : public InputSharePlugin {
  public:
    bool allowsControl() const override { return allowed; }
    void setAllowsControl(bool on) override {
        allowed = on;
        log.push_back(on ? "allow" : "forbid");
    }
    bool allowed = true;
    std::vector<std::string>& log;
    SpyInputShare(std::shared_ptr<DeviceRegistry> devices, const test::AppHarness& app,
                  std::vector<std::string>& log)
        : InputSharePlugin(std::move(devices), app.queue, app.defaults), log(log) {}
};

class SpyScreenHost : public ScreenHostPlugin {
  public:
    explicit SpyScreenHost(std::vector<std::string>& log) : log(log) {}
    void stop(const std::optional<std::string>& deviceId) override {
        log.push_back("stop " + deviceId.value_or("any"));
    }
    std::vector<std::string>& log;
};

class SettingsModelFixture {
  public:
    SettingsModelFixture() {
        app.env.customize = [this](AppComponents& c) {
            c.inputShare = std::make_shared<SpyInputShare>(c.connected, app, calls);
            c.screenHost = std::make_shared<SpyScreenHost>(calls);
        };
    }
    AppModel& model() {
        if (!app.model) app.make();
        return *app.model;
    }
    test::AppHarness app;
    std::vector<std::string> calls;
};

TEST(SettingsPanesModel, FreshValues) {
    SettingsModelFixture f;
    f.app.defaults->set("pontDropReceiving", JSONValue("everyone"));
    auto& m = f.model();
    EXPECT_FALSE(*m.opensAtLogin);  // no login item
    EXPECT_EQ(*m.switcherStyle, PhoneSwitcherStyle::carousel);
    EXPECT_TRUE(*m.usesShortcuts);
    EXPECT_EQ(SP::shortcutOpacity(*m.usesShortcuts), 1.0);
    EXPECT_TRUE(*m.mirrorsNotifications);
    EXPECT_FALSE(m.sharesNotifications());
    EXPECT_TRUE(m.relaysPhones());
    EXPECT_TRUE(m.allowsControl());
    EXPECT_EQ(*m.pontDropReceiving, PontDrop::Receiving::everyone);
}

TEST(SettingsPanesModel, StoredSwitchesWriteTheirKeyAndSendTheChangeNotice) {
    SettingsModelFixture f;
    auto& m = f.model();
    int notices = 0;
    m.settingsRevision.observe([&](int) { ++notices; });
    m.setSharesNotifications(true);
    EXPECT_EQ(f.app.defaults->boolean("sharesNotifications"), true);
    EXPECT_TRUE(m.sharesNotifications());
    m.setRelaysPhones(false);
    EXPECT_EQ(f.app.defaults->boolean("relaysPhones"), false);
    EXPECT_FALSE(m.relaysPhones());
    // An unchanged value notifies as well, so the switch always redraws.
    m.setRelaysPhones(false);
    EXPECT_EQ(notices, 3);
}

TEST(SettingsPanesModel, TurningDeviceControlOffStopsTheScreenShareAndOnStartsNothing) {
    SettingsModelFixture f;
    auto& m = f.model();
    m.setAllowsControl(false);
    EXPECT_FALSE(m.allowsControl());
    m.setAllowsControl(true);
    EXPECT_EQ(f.calls, (std::vector<std::string>{"forbid", "stop any", "allow"}));
}

// The real plugin: other devices drive this computer only once the user
// turned it on, and the switch writes the plugin's key.
TEST(SettingsPanesModel, DeviceControlIsOffUntilTurnedOn) {
    test::AppHarness app;
    auto& m = app.make();
    EXPECT_FALSE(m.allowsControl());
    int notices = 0;
    m.settingsRevision.observe([&](int) { ++notices; });
    m.setAllowsControl(true);
    EXPECT_EQ(app.defaults->boolean("allowsRemoteInput"), true);
    EXPECT_TRUE(m.allowsControl());
    EXPECT_EQ(notices, 1);
}

// ---------------------------------------------------------------- login item

class LoginFixture {
  public:
    std::shared_ptr<LoginItem> item(std::filesystem::path folder) {
        return std::make_shared<LoginItem>(std::move(folder), program, "com.varnholt.pontil", log);
    }
    std::filesystem::path autostart() const { return temp / "config" / "autostart"; }
    void writeEntry(const std::string& extra) {
        std::filesystem::create_directories(autostart());
        std::ofstream(autostart() / "com.varnholt.pontil.desktop")
            << "[Desktop Entry]\nType=Application\nName=Pontil\nExec=/usr/bin/pontil\n"
            << extra;
    }
    test::TempFolder temp;
    std::filesystem::path program = "/opt/Pontil Build/bin/pontil";
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
};

TEST(LoginItemEntry, OnWritesAValidEntryThatDexStartsAndOffRemovesIt) {
    LoginFixture f;
    auto item = f.item(f.autostart());
    EXPECT_FALSE(item->isEnabled());
    item->set(true);
    EXPECT_TRUE(item->isEnabled());
    auto entry = f.autostart() / "com.varnholt.pontil.desktop";
    EXPECT_EQ(run("desktop-file-validate '" + entry.string() + "'"), "");
    // No temporary file stays beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.autostart()), {}), 1);

    if (run("command -v dex").rfind("exit", 0) == 0) {
        ADD_FAILURE() << "dex is not installed";
    } else {
        auto said = run("XDG_CONFIG_HOME='" + (f.temp / "config").string() + "' XDG_CONFIG_DIRS='" +
                        (f.temp / "none").string() + "' dex --autostart --dry-run");
        // The quoted path comes back whole, space included.
        EXPECT_NE(said.find("Executing command: /opt/Pontil Build/bin/pontil"), std::string::npos)
            << said;
    }

    item->set(false);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(item->isEnabled());
    item->set(false);  // nothing to remove is no failure
    EXPECT_TRUE(f.log->lines().empty());
}

TEST(LoginItemEntry, WhatReadsAsOn) {
    struct Case {
        const char* extra;
        bool on;
    } cases[] = {
        {"", true},
        {"Hidden=true\n", false},
        {"Hidden=false\n", true},
        {"X-GNOME-Autostart-enabled=false\n", false},
        {"X-GNOME-Autostart-enabled=true\n", true},
        // Keys of another group are not the entry's.
        {"[Desktop Action x]\nHidden=true\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        LoginFixture f;
        f.writeEntry(c.extra);
        EXPECT_EQ(f.item(f.autostart())->isEnabled(), c.on);
    }
}

TEST(LoginItemEntry, FailuresLogOneLineAndTheSwitchShowsTheRealState) {
    // The folder cannot be made (a file stands in its way; root ignores
    // permissions, so a mode would not do).
    LoginFixture f;
    std::ofstream(f.temp / "blocker") << "x";
    auto blocked = f.item(f.temp / "blocker" / "autostart");

    test::AppHarness app;
    app.env.loginItem = blocked;
    auto& model = app.make();
    int published = 0;
    model.opensAtLogin.observe([&](bool) { ++published; });
    model.setOpensAtLogin(true);
    EXPECT_FALSE(*model.opensAtLogin);
    EXPECT_GE(published, 1);
    auto errors = f.log->messages(LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Could not change the login item: ", 0), 0u) << errors[0];
    EXPECT_EQ(f.log->lines()[0].category, "login");

    // An entry that cannot be removed stays on.
    LoginFixture g;
    std::filesystem::create_directories(g.autostart() / "com.varnholt.pontil.desktop" / "x");
    auto stuck = g.item(g.autostart());
    stuck->set(false);
    EXPECT_EQ(g.log->messages(LogLevel::error).size(), 1u);
}

TEST(LoginItemEntry, TheModelReadsTheEntryAtStartAndWritesThroughIt) {
    LoginFixture f;
    f.writeEntry("");
    test::AppHarness app;
    app.env.loginItem = f.item(f.autostart());
    auto& model = app.make();
    EXPECT_TRUE(*model.opensAtLogin);
    model.setOpensAtLogin(false);
    EXPECT_FALSE(*model.opensAtLogin);
    EXPECT_FALSE(std::filesystem::exists(f.autostart() / "com.varnholt.pontil.desktop"));
    model.setOpensAtLogin(true);
    EXPECT_TRUE(*model.opensAtLogin);
    EXPECT_TRUE(f.item(f.autostart())->isEnabled());
}

// ------------------------------------------------------------------ updater

TEST(AppUpdaterBuild, NoUpdaterAndTheVersionText) {
    AppUpdater none("");
    EXPECT_EQ(none.version(), "dev");
    EXPECT_FALSE(none.canCheck());
    EXPECT_FALSE(none.hasController());
    EXPECT_EQ(AppUpdater("1.4").version(), "1.4");
    // This build carries its project version.
    EXPECT_EQ(AppUpdater().version(), AppUpdater::builtVersion());
    EXPECT_FALSE(AppUpdater::builtVersion().empty());
}

}  // namespace
}  // namespace settings_tests
}  // namespace pontil

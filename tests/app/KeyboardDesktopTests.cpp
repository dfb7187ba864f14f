// The program's windows used with the keyboard alone on a whole Xfce
// desktop, as a person does it: real key presses (xdotool) into the window
// that has the focus, the focus followed as a screen reader follows it (the
// accessible tree's focused element), and what the keys did read from the
// stored settings or the program itself.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <regex>

#include "PontilKit/base/Defaults.h"
#include "tests/support/DesktopComputer.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;

// The program alone on its desktop, up and linked to its network.
class KeyboardOnTheDesktop : public testing::Test {
  protected:
    void SetUp() override {
        PONTIL_NEED_DESKTOP_COMPUTERS(namespaces);
        desk = std::make_unique<test::DesktopComputer>(
            folder.path() / "alpha", "alpha", namespaces.name(0),
            test::XfceDesktop::Options{.screen = "1280x800x24", .panelSize = 40});
        ASSERT_EQ(desk->desktop->error(), "");
    }
    void start() {
        auto& alpha = *desk->program;
        alpha.start();
        ASSERT_TRUE(test::waitUntil({&alpha}, [&] { return alpha.logged("Link up on TCP port"); }))
            << alpha.transcript();
    }

    // The focused elements by name, one a line ("'name'"). Names, not
    // roles: a screen reader announces the name.
    std::string focus() const {
        std::string line;
        for (const auto& e : desk->desktop->focused()) line += "'" + e.name + "'\n";
        return line;
    }
    static bool named(const std::string& focus, const std::string& name) {
        return focus.find("'" + name + "'\n") != std::string::npos;
    }
    // Presses `key` until the element named `name` has the focus, at most
    // `most` times. After each press it waits for the focus to move (or a
    // while, when it stays), so a press still on its way is never counted
    // as having done nothing.
    bool pressUntilFocused(const std::string& key, const std::string& name, int most = 40) {
        std::string now = focus();
        for (int i = 0; i < most; ++i) {
            if (named(now, name)) return true;
            desk->desktop->key(key);
            const std::string before = now;
            test::waitUntil(
                {desk->program.get()}, [&] { return (now = focus()) != before; }, 10s);
        }
        return named(focus(), name);
    }
    std::optional<JSONValue> stored(const std::string& key) const {
        return Defaults::atPath(desk->program->settingsFile())->value(key);
    }
    bool waitStored(const std::string& key, const JSONValue& value) const {
        return test::waitUntil({desk->program.get()}, [&] { return stored(key) == value; });
    }

    test::NetworkNamespaces namespaces{1};
    test::TempFolder folder;
    std::unique_ptr<test::DesktopComputer> desk;
};

// Settings, opened as the desktop opens an application's named window and
// given the focus: Tab reaches the "Use shortcuts" switch and Space flips
// it, Return flips it back; Shift+Tab reaches the sidebar and Down shows
// the next pane.
TEST_F(KeyboardOnTheDesktop, SettingsTabToASwitchSpaceFlipsItDownChangesThePane) {
    Defaults::atPath(desk->program->settingsFile())->set("settingsSection", JSONValue("general"));
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string activate =
        desk->desktop->bus().setting() +
        " gdbus call --session -d com.varnholt.pontil -o /com/varnholt/pontil"
        " -m org.freedesktop.Application.ActivateAction settings '@av []' '@a{sv} {}'";
    ASSERT_EQ(test::output(activate), "()\n") << desk->program->transcript();
    std::string id;
    ASSERT_TRUE(test::waitUntil({desk->program.get()}, [&] {
        id = std::regex_replace(test::output(desk->desktop->env() +
                                             " xdotool search --onlyvisible --name '^Settings$'"),
                                std::regex("\\s+"), "");
        return !id.empty();
    })) << desk->program->transcript();
    test::output(desk->desktop->env() + " xdotool windowactivate --sync " + id);

    EXPECT_NE(stored("usesShortcuts"), JSONValue(false));
    ASSERT_TRUE(pressUntilFocused("Tab", "Use shortcuts")) << focus() << desk->describe();
    desk->desktop->key("space");
    EXPECT_TRUE(waitStored("usesShortcuts", JSONValue(false))) << focus();
    desk->desktop->key("Return");
    EXPECT_TRUE(waitStored("usesShortcuts", JSONValue(true))) << focus();

    ASSERT_TRUE(pressUntilFocused("shift+Tab", "General")) << focus() << desk->describe();
    desk->desktop->key("Down");
    EXPECT_TRUE(waitStored("settingsSection", JSONValue("notifications"))) << focus();
    EXPECT_TRUE(test::waitUntil({desk->program.get()}, [&] {
        return named(focus(), "Notifications");
    })) << focus();
}

// The panel, opened by a click on the tray icon: Tab reaches "Quit" and
// Return presses it; the program ends.
TEST_F(KeyboardOnTheDesktop, PanelFromTheTrayTabToQuitAndReturnQuits) {
    ASSERT_NO_FATAL_FAILURE(start());
    const auto shot = folder.path() / "tray.xwd";
    std::optional<test::ScreenBox> icon;
    ASSERT_TRUE(test::waitUntil({desk->program.get()}, [&] {
        return (icon = test::trayItemBox(*desk->desktop, shot)).has_value();
    })) << desk->program->transcript();
    desk->desktop->click(icon->x + icon->width / 2, icon->y + icon->height / 2);
    ASSERT_TRUE(test::waitUntil({desk->program.get()}, [&] {
        return desk->program->logged("Panel content 360 x ");
    })) << desk->program->transcript();

    ASSERT_TRUE(pressUntilFocused("Tab", "Quit")) << focus() << desk->describe();
    desk->desktop->key("Return");
    auto status = desk->program->waitForExit(60s);
    ASSERT_TRUE(status) << "Return on Quit left the program running\n" << focus();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

}  // namespace
}  // namespace pontil

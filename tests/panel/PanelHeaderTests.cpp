#include <gtest/gtest.h>

#include "Pontil/panel/PanelHeaderMenu.h"

namespace pontil {
namespace panel_header_tests {
namespace {

using Action = PanelHeaderMenu::Action;

std::vector<Action> actions(const std::vector<PanelHeaderMenu::Entry>& entries) {
    std::vector<Action> out;
    for (const auto& e : entries) out.push_back(e.action);
    return out;
}

struct HeaderCase {
    const char* name;
    bool hasUpdater;
    bool canCheck;
    std::string version;
    std::vector<Action> expected;
    std::string versionLine;
    bool checkEnabled;
};

class PanelHeaderMenuTable : public testing::TestWithParam<HeaderCase> {};

TEST_P(PanelHeaderMenuTable, EntriesInOrder) {
    const auto& c = GetParam();
    auto entries = PanelHeaderMenu::entries(c.hasUpdater, c.canCheck, c.version);
    EXPECT_EQ(actions(entries), c.expected);
    for (const auto& e : entries) {
        if (e.action == Action::version) {
            EXPECT_EQ(e.title, c.versionLine);
            EXPECT_FALSE(e.enabled);
        }
        if (e.action == Action::checkForUpdates) {
            EXPECT_EQ(e.enabled, c.checkEnabled);
        }
    }
}

const std::vector<Action> kWithout{Action::settings, Action::receivingMenu, Action::openDownloads,
                                   Action::divider,  Action::version,       Action::quit};
const std::vector<Action> kWith{
    Action::settings, Action::receivingMenu, Action::openDownloads, Action::checkForUpdates,
    Action::divider,  Action::version,       Action::quit};

INSTANTIATE_TEST_SUITE_P(
    PanelHeader, PanelHeaderMenuTable,
    testing::Values(
        // This build never has a controller: no entry at all, not a greyed one.
        HeaderCase{"noUpdaterDev", false, false, "", kWithout, "Pontil dev", false},
        HeaderCase{"noUpdaterVersion", false, true, "0.4.1", kWithout, "Pontil 0.4.1", false},
        HeaderCase{"updaterCanCheck", true, true, "1.2", kWith, "Pontil 1.2", true},
        HeaderCase{"updaterBusy", true, false, "1.2", kWith, "Pontil 1.2", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PanelHeader, TextsStayAsGiven) {
    auto entries = PanelHeaderMenu::entries(false, false, "");
    EXPECT_EQ(entries.front().title, "Settings…");
    EXPECT_EQ(entries[2].title, "Open Downloads");
    EXPECT_EQ(entries.back().title, "Quit Pontil");
    EXPECT_EQ(PanelHeaderMenu::footerText("ubuntu-box"), "This computer: ubuntu-box");
}

}  // namespace
}  // namespace panel_header_tests
}  // namespace pontil

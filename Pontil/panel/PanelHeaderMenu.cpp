#include "Pontil/panel/PanelHeaderMenu.h"

namespace pontil {

std::vector<PanelHeaderMenu::Entry> PanelHeaderMenu::entries(bool hasUpdater, bool canCheck,
                                                             const std::string& version) {
    std::vector<Entry> list{
        {Action::settings, "Settings…", true},
        {Action::receivingMenu, "", true},
        {Action::openDownloads, "Open Downloads", true},
    };
    // Without an update controller there is no entry at all, not a
    // disabled one.
    if (hasUpdater) list.push_back({Action::checkForUpdates, "Check for updates…", canCheck});
    list.push_back({Action::divider, "", false});
    list.push_back({Action::version, "Pontil " + (version.empty() ? "dev" : version), false});
    list.push_back({Action::quit, "Quit Pontil", true});
    return list;
}

std::string PanelHeaderMenu::footerText(const std::string& deviceName) {
    return "This computer: " + deviceName;
}

}  // namespace pontil

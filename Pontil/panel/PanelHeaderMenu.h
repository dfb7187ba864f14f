#pragma once

#include <string>
#include <vector>

namespace pontil {

// The panel's frame: the gear menu's entries in the header, and the
// footer's line. What each entry does is the view's (its `action` names
// it); which entries there are and what they say is decided here.
// Plain values; any thread.
class PanelHeaderMenu {
  public:
    enum class Action {
        settings,         // raise the app, open the "settings" window
        receivingMenu,    // the PontDrop receiving submenu; it labels itself
        openDownloads,    // the downloads folder, through the workspace
        checkForUpdates,  // the update controller's own check
        divider,
        version,  // a plain line
        quit,
    };

    struct Entry {
        Action action = Action::divider;
        std::string title;
        bool enabled = true;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // `hasUpdater`: the build has an update controller; `canCheck` its
    // published state; `version` the bundle's version ("" reads as "dev").
    static std::vector<Entry> entries(bool hasUpdater, bool canCheck, const std::string& version);

    // "This Mac: " and the computer's own device name.
    static std::string footerText(const std::string& deviceName);

    static constexpr double kGlyphSize = 26;
};

}  // namespace pontil

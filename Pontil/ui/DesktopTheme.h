#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pontil {

// The desktop's own light or dark choice where the settings portal gives
// none: the theme name an XSETTINGS manager (xfsettingsd, MATE's and
// Cinnamon's daemons) publishes, or GTK's settings file. Plain functions;
// any thread.
struct DesktopTheme {
    // The string setting `name` ("Net/ThemeName") of an XSETTINGS
    // property's bytes, in either byte order; nothing when the blob is
    // cut short, malformed or lacks it.
    static std::optional<std::string> xsettingsString(std::span<const uint8_t> blob,
                                                      std::string_view name);
    // Dark themes are named so by convention: "Adwaita-dark", "Greybird-dark".
    static bool isDarkThemeName(std::string_view themeName);
    // GTK's settings.ini: dark when it prefers dark
    // (gtk-application-prefer-dark-theme) or names a dark theme; nothing when
    // it says neither.
    static std::optional<bool> gtkSettingsPreferDark(std::string_view iniText);
};

}  // namespace pontil

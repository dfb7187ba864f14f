// The desktop's own theme choice: the XSETTINGS blob a settings manager
// publishes, and GTK's settings file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Pontil/ui/DesktopTheme.h"
#include "Pontil/ui/Theme.h"

namespace pontil {
namespace {

// Writes an XSETTINGS property's bytes in either byte order.
class XSettingsBlob {
  public:
    explicit XSettingsBlob(bool bigEndian) : big_(bigEndian) {
        bytes_ = {uint8_t(big_ ? 1 : 0), 0, 0, 0};
        number(7, 4);  // serial
        number(0, 4);  // count, set by bytes()
    }
    XSettingsBlob& integer(const std::string& name, uint32_t value) {
        head(0, name);
        number(value, 4);
        ++count_;
        return *this;
    }
    XSettingsBlob& text(const std::string& name, const std::string& value) {
        head(1, name);
        number(uint32_t(value.size()), 4);
        padded(value);
        ++count_;
        return *this;
    }
    XSettingsBlob& colour(const std::string& name) {
        head(2, name);
        for (int i = 0; i < 4; ++i) number(0xffff, 2);
        ++count_;
        return *this;
    }
    std::vector<uint8_t> bytes() const {
        auto out = bytes_;
        for (size_t i = 0; i < 4; ++i) out[8 + i] = uint8_t(count_ >> (8 * (big_ ? 3 - i : i)));
        return out;
    }

  private:
    void head(uint8_t type, const std::string& name) {
        bytes_.push_back(type);
        bytes_.push_back(0);
        number(uint32_t(name.size()), 2);
        padded(name);
        number(3, 4);  // last-change serial
    }
    void number(uint32_t value, size_t width) {
        for (size_t i = 0; i < width; ++i)
            bytes_.push_back(uint8_t(value >> (8 * (big_ ? width - 1 - i : i))));
    }
    void padded(const std::string& text) {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        while (bytes_.size() % 4) bytes_.push_back(0);
    }

    bool big_;
    std::vector<uint8_t> bytes_;
    uint32_t count_ = 0;
};

TEST(DesktopThemeXSettings, FindsTheThemeNameAmongOtherSettingsInEitherByteOrder) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "most significant byte first" : "least significant byte first");
        auto blob = XSettingsBlob(big)
                        .integer("Net/DoubleClickTime", 400)
                        .colour("Gtk/Color")
                        .text("Gtk/FontName", "Sans 10")
                        .text("Net/ThemeName", "Greybird-dark")
                        .bytes();
        EXPECT_EQ(DesktopTheme::xsettingsString(blob, "Net/ThemeName"), "Greybird-dark");
        EXPECT_EQ(DesktopTheme::xsettingsString(blob, "Gtk/FontName"), "Sans 10");
        EXPECT_EQ(DesktopTheme::xsettingsString(blob, "Net/IconThemeName"), std::nullopt);
        // An integer of that name is no theme name.
        EXPECT_EQ(DesktopTheme::xsettingsString(blob, "Net/DoubleClickTime"), std::nullopt);
    }
}

TEST(DesktopThemeXSettings, CutOrBrokenBlobsGiveNothing) {
    const auto whole =
        XSettingsBlob(false).integer("A", 1).text("Net/ThemeName", "Adwaita-dark").bytes();
    // Cut anywhere.
    for (size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_EQ(DesktopTheme::xsettingsString({whole.data(), size}, "Net/ThemeName"),
                  std::nullopt);
    }
    auto badOrder = whole;
    badOrder[0] = 2;
    EXPECT_EQ(DesktopTheme::xsettingsString(badOrder, "Net/ThemeName"), std::nullopt);
    auto badType = XSettingsBlob(false).text("Net/ThemeName", "x").bytes();
    badType[12] = 9;
    EXPECT_EQ(DesktopTheme::xsettingsString(badType, "Net/ThemeName"), std::nullopt);
    // A count far beyond the settings there are, and a string longer than
    // the blob.
    auto manyMore = whole;
    manyMore[8] = 0xff;
    manyMore[11] = 0x7f;
    EXPECT_EQ(DesktopTheme::xsettingsString(manyMore, "Nothing"), std::nullopt);
    auto longText = XSettingsBlob(false).text("Net/ThemeName", "abcd").bytes();
    longText[longText.size() - 8] = 0xff;
    longText[longText.size() - 5] = 0xff;
    EXPECT_EQ(DesktopTheme::xsettingsString(longText, "Net/ThemeName"), std::nullopt);
}

TEST(DesktopThemeName, DarkByTheNamingConvention) {
    for (const char* dark : {"Adwaita-dark", "Greybird-dark", "Arc-Dark", " Yaru-dark\n"})
        EXPECT_TRUE(DesktopTheme::isDarkThemeName(dark)) << dark;
    for (const char* light : {"Adwaita", "Greybird", "Darkroom", "dark-light", "", "-darker"})
        EXPECT_FALSE(DesktopTheme::isDarkThemeName(light)) << light;
}

TEST(DesktopThemeGtk, SettingsFilePrefersDarkOrNamesADarkTheme) {
    struct Case {
        const char* what;
        const char* ini;
        std::optional<bool> dark;
    };
    const Case cases[] = {
        {"prefers dark", "[Settings]\ngtk-application-prefer-dark-theme=1\n", true},
        {"prefers dark, spelt true", "[Settings]\ngtk-application-prefer-dark-theme = true\n",
         true},
        {"a dark theme", "[Settings]\ngtk-theme-name=Adwaita-dark\n", true},
        {"a light theme", "[Settings]\ngtk-theme-name=Adwaita\r\n", false},
        {"light preference, dark theme",
         "[Settings]\ngtk-application-prefer-dark-theme=0\ngtk-theme-name=Arc-Dark\n", true},
        {"another section", "[Other]\ngtk-theme-name=Adwaita-dark\n", std::nullopt},
        {"neither", "[Settings]\ngtk-font-name=Sans 10\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopTheme::gtkSettingsPreferDark(c.ini), c.dark) << c.what;
}

TEST(DesktopThemeAppearance, ThePortalsPreferenceComesFirstThenTheDesktopsTheme) {
    using A = Theme::Appearance;
    struct Case {
        std::optional<uint32_t> scheme;
        bool desktopIsDark;
        A appearance;
    };
    const Case cases[] = {
        {1u, false, A::dark},  {2u, true, A::light},          {0u, true, A::dark},
        {0u, false, A::light}, {std::nullopt, true, A::dark}, {std::nullopt, false, A::light},
        {7u, true, A::dark},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Theme::appearanceForColorScheme(c.scheme, c.desktopIsDark), c.appearance)
            << c.scheme.value_or(99) << " " << c.desktopIsDark;
}

}  // namespace
}  // namespace pontil

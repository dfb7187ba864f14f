#include "Pontil/ui/DesktopTheme.h"

#include <algorithm>
#include <cctype>

namespace pontil {

namespace {

// Reads the blob's numbers in the byte order its first byte names; every
// read past the end fails.
class XSettingsCursor {
  public:
    XSettingsCursor(std::span<const uint8_t> blob, bool bigEndian)
        : blob_(blob), bigEndian_(bigEndian) {}

    bool skip(size_t n) {
        if (n > blob_.size() - at_) return false;
        at_ += n;
        return true;
    }
    std::optional<uint32_t> number(size_t width) {
        if (width > blob_.size() - at_) return std::nullopt;
        uint32_t value = 0;
        for (size_t i = 0; i < width; ++i) {
            const uint32_t byte = blob_[at_ + (bigEndian_ ? i : width - 1 - i)];
            value = (value << 8) | byte;
        }
        at_ += width;
        return value;
    }
    // `length` bytes, then the padding to the next multiple of four.
    std::optional<std::string_view> text(uint32_t length) {
        const size_t padded = (size_t(length) + 3) & ~size_t(3);
        if (padded > blob_.size() - at_) return std::nullopt;
        std::string_view out(reinterpret_cast<const char*>(blob_.data() + at_), length);
        at_ += padded;
        return out;
    }

  private:
    std::span<const uint8_t> blob_;
    bool bigEndian_;
    size_t at_ = 0;
};

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> DesktopTheme::xsettingsString(std::span<const uint8_t> blob,
                                                         std::string_view name) {
    if (blob.empty() || blob[0] > 1) return std::nullopt;
    XSettingsCursor cursor(blob, blob[0] == 1);
    if (!cursor.skip(4) || !cursor.number(4)) return std::nullopt;  // order, serial
    const auto count = cursor.number(4);
    if (!count) return std::nullopt;
    for (uint32_t i = 0; i < *count; ++i) {
        const auto type = cursor.number(1);
        if (!type || !cursor.skip(1)) return std::nullopt;
        const auto nameLength = cursor.number(2);
        if (!nameLength) return std::nullopt;
        const auto settingName = cursor.text(*nameLength);
        if (!settingName || !cursor.number(4)) return std::nullopt;  // last-change serial
        switch (*type) {
            case 0:  // an integer
                if (!cursor.skip(4)) return std::nullopt;
                break;
            case 1: {  // a string
                const auto length = cursor.number(4);
                if (!length) return std::nullopt;
                const auto value = cursor.text(*length);
                if (!value) return std::nullopt;
                if (*settingName == name) return std::string(*value);
                break;
            }
            case 2:  // a colour: four 16-bit channels
                if (!cursor.skip(8)) return std::nullopt;
                break;
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

bool DesktopTheme::isDarkThemeName(std::string_view themeName) {
    return lowerAscii(trimmed(themeName)).ends_with("-dark");
}

std::optional<bool> DesktopTheme::gtkSettingsPreferDark(std::string_view iniText) {
    std::optional<bool> prefersDark;
    std::optional<bool> darkTheme;
    bool inSettings = false;
    while (!iniText.empty()) {
        const auto end = iniText.find('\n');
        const auto line = trimmed(iniText.substr(0, end));
        iniText = end == std::string_view::npos ? std::string_view() : iniText.substr(end + 1);
        if (line.starts_with('[')) {
            inSettings = line == "[Settings]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inSettings || equals == std::string_view::npos) continue;
        const auto key = trimmed(line.substr(0, equals));
        const auto value = lowerAscii(trimmed(line.substr(equals + 1)));
        if (key == "gtk-application-prefer-dark-theme")
            prefersDark = value == "1" || value == "true";
        else if (key == "gtk-theme-name")
            darkTheme = isDarkThemeName(value);
    }
    if (prefersDark == true || darkTheme == true) return true;
    if (prefersDark || darkTheme) return false;
    return std::nullopt;
}

}  // namespace pontil

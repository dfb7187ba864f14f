#pragma once

#include <cstdint>
#include <optional>

#include "Pontil/ui/LinearGradient.h"
#include "Pontil/ui/Rgba.h"

namespace pontil {

// Light or dark, as the desktop prefers.
enum class ThemeAppearance : uint8_t { light, dark };

// A colour with a light and a dark value; only the dark one may be
// translucent. Only Theme makes them.
class DynamicColor {
  public:
    constexpr uint32_t light() const { return light_; }
    constexpr uint32_t dark() const { return dark_; }
    constexpr double darkAlpha() const { return darkAlpha_; }
    constexpr Rgba resolve(ThemeAppearance appearance) const {
        return appearance == ThemeAppearance::dark ? Rgba::fromHex(dark_, darkAlpha_)
                                                   : Rgba::fromHex(light_, 1);
    }

  private:
    friend class Theme;
    constexpr DynamicColor(uint32_t light, uint32_t dark, double darkAlpha)
        : light_(light), dark_(dark), darkAlpha_(darkAlpha) {}
    uint32_t light_;
    uint32_t dark_;
    double darkAlpha_;
};

// The app's one small palette. Most colours have a light and a dark value
// and resolve against the appearance in effect when they are drawn.
class Theme {
  public:
    using Appearance = ThemeAppearance;
    using Dynamic = DynamicColor;

    static constexpr Dynamic accent{0x0086C9, 0x3CC8FF, 1.0};
    static constexpr Dynamic accentStrong{0x005F8F, 0xA6E4FF, 1.0};
    static constexpr Dynamic onAccent{0xFFFFFF, 0x002A3D, 1.0};
    static constexpr Dynamic tint{0xE3F6FF, 0x3CC8FF, 0.16};
    static constexpr Dynamic ok{0x127A4E, 0x4FD39A, 1.0};
    static constexpr Dynamic okTint{0xE3F5EC, 0x4FD39A, 0.14};
    static constexpr Dynamic warn{0x9A5B00, 0xFFC46B, 1.0};
    static constexpr Dynamic panel{0xF8F6F1, 0x1E1D1A, 1.0};
    static constexpr Dynamic card{0xFFFFFF, 0x2A2925, 1.0};
    static constexpr Dynamic thumb{0xEFEFF3, 0x34343A, 1.0};
    static constexpr Dynamic track{0xE6E6EB, 0xFFFFFF, 0.10};
    static constexpr Dynamic device{0x1C1C20, 0x3A3A40, 1.0};
    static constexpr Dynamic screen{0xE3F6FF, 0x3CC8FF, 0.22};

    // Gold from the top-leading to the bottom-trailing corner, the same in
    // both appearances.
    static const LinearGradient& gold();

    // The primary foreground colour (black on light, white on dark) and the
    // secondary one; views draw text and icons with them. They stand in for
    // the label colours the Mac desktop provides.
    static Rgba primary(Appearance appearance);
    static Rgba secondary(Appearance appearance);
    // Hairline borders: the primary foreground at 8 %.
    static Rgba border(Appearance appearance);
    // Faint outlines such as dashed drop-zone borders: the primary at 18 %.
    static Rgba dash(Appearance appearance);

    // The desktop's colour-scheme setting (freedesktop appearance:
    // 0 no preference, 1 prefer dark, 2 prefer light). A dark preference
    // gives the dark appearance and a light one light; without a preference
    // or an answer the desktop's own theme decides (`desktopIsDark`, from
    // DesktopTheme).
    static Appearance appearanceForColorScheme(std::optional<uint32_t> colorScheme,
                                               bool desktopIsDark = false);
};

}  // namespace pontil

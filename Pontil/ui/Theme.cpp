#include "Pontil/ui/Theme.h"

namespace pontil {

const LinearGradient& Theme::gold() {
    static const LinearGradient gradient{
        {{Rgba::fromHex(0xF6C101), 0}, {Rgba::fromHex(0xBB8C01), 1}}, {0, 0}, {1, 1}};
    return gradient;
}

Rgba Theme::primary(Appearance appearance) {
    return appearance == Appearance::dark ? Rgba::fromHex(0xFFFFFF) : Rgba::fromHex(0x000000);
}

Rgba Theme::secondary(Appearance appearance) {
    return appearance == Appearance::dark ? Rgba::fromHex(0xFFFFFF, 0.55)
                                          : Rgba::fromHex(0x000000, 0.5);
}

Rgba Theme::border(Appearance appearance) {
    Rgba c = primary(appearance);
    c.opacity = 0.08;
    return c;
}

Rgba Theme::dash(Appearance appearance) {
    Rgba c = primary(appearance);
    c.opacity = 0.18;
    return c;
}

Theme::Appearance Theme::appearanceForColorScheme(std::optional<uint32_t> colorScheme,
                                                  bool desktopIsDark) {
    if (colorScheme == 1u) return Appearance::dark;
    if (colorScheme == 2u) return Appearance::light;
    return desktopIsDark ? Appearance::dark : Appearance::light;
}

}  // namespace pontil

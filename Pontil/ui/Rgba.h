#pragma once

#include <cstdint>

namespace pontil {

// An sRGB colour with 8-bit components and an opacity from 0 to 1.
struct Rgba {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    double opacity = 1;

    // From a 24-bit 0xRRGGBB number.
    static constexpr Rgba fromHex(uint32_t rgb, double opacity = 1) {
        return {static_cast<uint8_t>((rgb >> 16) & 0xFF), static_cast<uint8_t>((rgb >> 8) & 0xFF),
                static_cast<uint8_t>(rgb & 0xFF), opacity};
    }
    constexpr uint32_t hex() const {
        return (uint32_t(red) << 16) | (uint32_t(green) << 8) | uint32_t(blue);
    }
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

}  // namespace pontil

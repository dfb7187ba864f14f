#pragma once

#include <cstdint>
#include <vector>

#include "Pontil/screen/PixelSize.h"

namespace pontil {

// One decoded picture: rows of 32-bit pixels, bytes in the order blue,
// green, red, alpha (what Qt calls ARGB32 on a little-endian machine).
// Shared between threads by shared_ptr<const Picture> and never changed
// while anyone holds one (a decoder may refill one nobody holds any more).
struct Picture {
    int width = 0;
    int height = 0;
    // Bytes from one row to the next, at least width x 4.
    int stride = 0;
    std::vector<uint8_t> bgra;

    PixelSize size() const { return {width, height}; }
    // The pixel at (x, y) as 0xAARRGGBB.
    uint32_t pixel(int x, int y) const {
        const uint8_t* p = bgra.data() + static_cast<size_t>(y) * stride + x * 4;
        return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
};

}  // namespace pontil

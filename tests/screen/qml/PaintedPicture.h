#pragma once
// Decoded pictures for the screen windows' tests, painted pixel by pixel.

#include <cstdint>
#include <functional>
#include <memory>

#include "Pontil/screen/Picture.h"

namespace pontil::test {

// A `width` x `height` picture whose pixel at (x, y) is rgbAt(x, y), 0xRRGGBB.
inline std::shared_ptr<const Picture> paintedPicture(
    int width, int height, const std::function<uint32_t(int, int)>& rgbAt) {
    auto p = std::make_shared<Picture>();
    p->width = width;
    p->height = height;
    p->stride = width * 4;
    p->bgra.resize(size_t(p->stride) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t rgb = rgbAt(x, y);
            uint8_t* px = p->bgra.data() + size_t(y) * p->stride + x * 4;
            px[0] = rgb & 0xFF;
            px[1] = rgb >> 8 & 0xFF;
            px[2] = rgb >> 16 & 0xFF;
            px[3] = 255;
        }
    return p;
}

}  // namespace pontil::test

#pragma once

#include <cstdint>

namespace pontil {

// A picture's size in pixels. A value; any thread.
struct PixelSize {
    int64_t width = 0;
    int64_t height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

}  // namespace pontil

#pragma once

#include <algorithm>

#include "Pontil/platform/ImageReader.h"

namespace pontil {

// Takes bytes for an image when they open with the PNG signature.
class FakeImageReader final : public ImageReader {
  public:
    bool isImage(const std::vector<uint8_t>& bytes) const override {
        static const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        return bytes.size() > png.size() && std::equal(png.begin(), png.end(), bytes.begin());
    }
};

}  // namespace pontil

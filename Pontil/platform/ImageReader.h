#pragma once

#include <cstdint>
#include <vector>

namespace pontil {

// The system's image decoders, asked whether bytes hold a picture. Any thread.
class ImageReader {
  public:
    virtual ~ImageReader() = default;
    // True when the bytes decode as an image within the reader's memory limit.
    virtual bool isImage(const std::vector<uint8_t>& bytes) const = 0;
    // As isImage, and the picture the header announces has at most
    // `maxPixels`; a larger one is refused before it is decoded. Readers
    // that cannot read a header alone only decode.
    virtual bool isImage(const std::vector<uint8_t>& bytes, int64_t maxPixels) const {
        (void)maxPixels;
        return isImage(bytes);
    }
};

}  // namespace pontil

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
};

}  // namespace pontil

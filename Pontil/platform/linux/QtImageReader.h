#pragma once

#include "Pontil/platform/ImageReader.h"

namespace pontil {

// Qt's image reader, with a bound on what one picture may allocate so a
// hostile header cannot claim gigabytes. Any thread.
class QtImageReader final : public ImageReader {
  public:
    static constexpr int kAllocationLimitMiB = 64;
    bool isImage(const std::vector<uint8_t>& bytes) const override;
    bool isImage(const std::vector<uint8_t>& bytes, int64_t maxPixels) const override;
};

}  // namespace pontil

#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "PontilKit/messages/ScreenFrame.h"

namespace pontil {

// Cuts the chunks of one screen stream, however they were split in transit,
// into whole frames. Belongs to one stream; not shared between threads.
class ScreenFrameReader {
  public:
    ScreenFrameReader() = default;

    // The frames this chunk completes, in stream order. Throws ProtocolError
    // "screen frame of N bytes" as soon as a header announces more than
    // ScreenFrame::maxSize; the reader then keeps failing, as the stream
    // cannot be resynchronised.
    std::vector<ScreenFrame> feed(std::span<const uint8_t> chunk);

    // Bytes held for a frame that is not yet complete.
    size_t pendingSize() const { return pending_.size(); }

  private:
    std::vector<uint8_t> pending_;
};

}  // namespace pontil

#include "PontilKit/messages/ScreenFrame.h"

#include <limits>
#include <string>

#include "PontilKit/base/ProtocolError.h"

namespace pontil {

ScreenFrame::Header ScreenFrame::header(size_t dataSize, int64_t timeUs, uint8_t flags) {
    // A truncated length would desynchronise the stream for good.
    if (static_cast<uint64_t>(dataSize) > std::numeric_limits<uint32_t>::max())
        throw ProtocolError("screen frame of " + std::to_string(dataSize) + " bytes");
    Header h{};
    auto length = static_cast<uint32_t>(dataSize);
    for (int i = 0; i < 4; ++i) h[i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    auto time = static_cast<uint64_t>(timeUs);
    for (int i = 0; i < 8; ++i) h[4 + i] = static_cast<uint8_t>(time >> (56 - 8 * i));
    h[12] = flags;
    return h;
}

}  // namespace pontil

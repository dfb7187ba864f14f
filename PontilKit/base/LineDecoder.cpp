#include "PontilKit/base/LineDecoder.h"

#include <cstring>

#include "PontilKit/base/ProtocolError.h"

namespace pontil {

void LineDecoder::decode(std::string_view bytes,
                         const std::function<void(std::string_view)>& onLine) {
    // Drop consumed bytes once they are the larger part of the buffer, so the
    // copying stays proportional to the bytes received.
    if (readPos_ > 0 && readPos_ >= buffer_.size() - readPos_) {
        buffer_.erase(0, readPos_);
        scanPos_ -= readPos_;
        readPos_ = 0;
    }
    buffer_.append(bytes);
    for (;;) {
        const char* base = buffer_.data();
        const void* lf = std::memchr(base + scanPos_, '\n', buffer_.size() - scanPos_);
        if (!lf) break;
        size_t end = size_t(static_cast<const char*>(lf) - base);
        std::string_view line(base + readPos_, end - readPos_);
        readPos_ = scanPos_ = end + 1;
        onLine(line);
    }
    scanPos_ = buffer_.size();
    if (unread() > lineLimit_) throw ProtocolError("line too long");
}

}  // namespace pontil

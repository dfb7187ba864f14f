#include "PontilKit/messages/NativeMessageReader.h"

#include <cstdint>

#include "PontilKit/base/TextTools.h"

namespace pontil {

void NativeMessageReader::append(std::string_view bytes) {
    if (broken_) return;
    // Moving the unread rest down only once it is no larger than what was
    // consumed keeps appends amortised linear.
    if (offset_ > 0 && offset_ >= buffer_.size() - offset_) {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<std::string> NativeMessageReader::next() {
    if (broken_) return std::nullopt;
    size_t available = buffer_.size() - offset_;
    if (available < 4) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + offset_);
    uint64_t length =
        uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24;
    if (length > maxLength) {
        broken_ = true;
        buffer_.clear();
        buffer_.shrink_to_fit();
        offset_ = 0;
        return std::nullopt;
    }
    if (available - 4 < length) return std::nullopt;
    auto message = text::repairedUtf8(std::string_view(buffer_).substr(offset_ + 4, length));
    offset_ += 4 + size_t(length);
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    }
    return message;
}

}  // namespace pontil

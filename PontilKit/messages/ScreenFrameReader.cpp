#include "PontilKit/messages/ScreenFrameReader.h"

#include <string>

#include "PontilKit/base/ProtocolError.h"

namespace pontil {

namespace {

template <typename T>
T bigEndian(const std::vector<uint8_t>& bytes, size_t at) {
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>((value << 8) | bytes[at + i]);
    return value;
}

}  // namespace

std::vector<ScreenFrame> ScreenFrameReader::feed(std::span<const uint8_t> chunk) {
    pending_.insert(pending_.end(), chunk.begin(), chunk.end());
    std::vector<ScreenFrame> frames;
    size_t start = 0;
    while (pending_.size() - start >= ScreenFrame::headerSize) {
        auto length = bigEndian<uint32_t>(pending_, start);
        // Refused before any of its data is waited for, so a peer cannot make
        // us hold more than one legal frame.
        if (length > ScreenFrame::maxSize)
            throw ProtocolError("screen frame of " + std::to_string(length) + " bytes");
        auto time = static_cast<int64_t>(bigEndian<uint64_t>(pending_, start + 4));
        uint8_t flags = pending_[start + 12];
        size_t dataStart = start + ScreenFrame::headerSize;
        if (pending_.size() - dataStart < length) break;
        ScreenFrame frame;
        frame.data.assign(pending_.begin() + static_cast<ptrdiff_t>(dataStart),
                          pending_.begin() + static_cast<ptrdiff_t>(dataStart + length));
        frame.timeUs = time;
        frame.flags = flags;
        frames.push_back(std::move(frame));
        start = dataStart + length;
    }
    // Once a frame was taken out, the partial tail lies within this chunk, so
    // moving it to the front costs no more than the chunk did.
    if (start > 0)
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(start));
    return frames;
}

}  // namespace pontil

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pontil {

// One frame of a mirrored screen's stream. On the wire: a 13-byte header
// (data length u32, time i64, flags u8, all big-endian) and then the data.
struct ScreenFrame {
    std::vector<uint8_t> data;
    int64_t timeUs = 0;
    uint8_t flags = 0;

    static constexpr size_t headerSize = 13;
    static constexpr uint8_t config = 1;
    static constexpr uint8_t key = 2;
    static constexpr uint8_t audio = 4;
    // The largest data length a reader accepts (16 MiB).
    static constexpr uint32_t maxSize = 16'777'216;

    using Header = std::array<uint8_t, headerSize>;

    bool isConfig() const { return flags & config; }
    bool isKey() const { return flags & key; }
    bool isAudio() const { return flags & audio; }

    // The header to write before `data`. Throws ProtocolError when the data
    // has 2^32 bytes or more: its length cannot be expressed.
    Header header() const { return header(data.size(), timeUs, flags); }
    // The same for data held elsewhere, so a sender need not copy it into a frame.
    static Header header(size_t dataSize, int64_t timeUs, uint8_t flags);

    friend bool operator==(const ScreenFrame&, const ScreenFrame&) = default;
};

}  // namespace pontil

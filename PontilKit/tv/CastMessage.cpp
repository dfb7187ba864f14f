#include "PontilKit/tv/CastMessage.h"

#include <map>
#include <string_view>

#include "PontilKit/base/TextTools.h"

namespace pontil {
namespace {

enum WireType : uint8_t { varint = 0, fixed64 = 1, lengthDelimited = 2, fixed32 = 5 };

constexpr int kMaxVarintBytes = 10;

void putVarint(std::vector<uint8_t>& out, uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

void putText(std::vector<uint8_t>& out, uint8_t tag, const std::string& text) {
    out.push_back(tag);
    putVarint(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// Reads a varint at `offset`; nothing when the bytes run out or it goes on
// past ten bytes.
std::optional<uint64_t> readVarint(std::span<const uint8_t> bytes, size_t& offset) {
    uint64_t value = 0;
    for (int i = 0; i < kMaxVarintBytes; ++i) {
        if (offset >= bytes.size()) return std::nullopt;
        uint8_t b = bytes[offset++];
        value |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) return value;
    }
    return std::nullopt;
}

}  // namespace

std::vector<uint8_t> CastMessage::encode() const {
    std::vector<uint8_t> out;
    out.reserve(source.size() + destination.size() + channel.size() + payload.size() + 20);
    out.push_back(1 << 3 | varint);
    putVarint(out, 0);
    putText(out, 2 << 3 | lengthDelimited, source);
    putText(out, 3 << 3 | lengthDelimited, destination);
    putText(out, 4 << 3 | lengthDelimited, channel);
    out.push_back(5 << 3 | varint);
    putVarint(out, 0);
    putText(out, 6 << 3 | lengthDelimited, payload);
    return out;
}

std::optional<CastMessage> CastMessage::decode(std::span<const uint8_t> bytes) {
    std::map<uint64_t, std::string> texts;
    size_t offset = 0;
    while (offset < bytes.size()) {
        auto tag = readVarint(bytes, offset);
        if (!tag) return std::nullopt;
        switch (*tag & 7) {
            case varint:
                if (!readVarint(bytes, offset)) return std::nullopt;
                break;
            case fixed64:
                offset += 8;
                break;
            case fixed32:
                offset += 4;
                break;
            case lengthDelimited: {
                auto length = readVarint(bytes, offset);
                if (!length || *length > bytes.size() - offset) return std::nullopt;
                std::string_view raw(reinterpret_cast<const char*>(bytes.data() + offset),
                                     static_cast<size_t>(*length));
                uint64_t number = *tag >> 3;
                // Only the text fields are kept; byte payloads (7) and
                // unknown fields are passed over unread.
                if (number == 2 || number == 3 || number == 4 || number == 6) {
                    texts[number] = text::repairedUtf8(raw);
                }
                offset += static_cast<size_t>(*length);
                break;
            }
            default:
                return std::nullopt;
        }
    }
    // A fixed-width field that was skipped ran past the end.
    if (offset > bytes.size()) return std::nullopt;
    auto field = [&](uint64_t number) {
        auto it = texts.find(number);
        return it == texts.end() ? std::string() : it->second;
    };
    if (!texts.contains(4)) return std::nullopt;
    return CastMessage{field(2), field(3), field(4), field(6)};
}

}  // namespace pontil

// Range headers: the first eight bytes give the file size, the rest the value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "PontilKit/tv/ByteRange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    int64_t fileSize = 0;
    std::memcpy(&fileSize, data, 8);
    std::string_view header(reinterpret_cast<const char*>(data + 8), size - 8);
    if (auto range = pontil::ByteRange::parse(header, fileSize)) {
        // A range that can be served lies inside the file.
        if (range->isSatisfiable() &&
            (range->start < 0 || range->end >= fileSize || range->length() <= 0)) {
            __builtin_trap();
        }
    }
    return 0;
}

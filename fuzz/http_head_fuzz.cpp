// Request heads come from whatever connects to the media server.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "PontilKit/tv/ByteRange.h"
#include "PontilKit/tv/HttpRequestHead.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto head = pontil::HttpRequestHead::parse(text)) {
        if (head->path.empty()) __builtin_trap();
        if (auto range = head->headers.find("range"); range != head->headers.end()) {
            (void)pontil::ByteRange::parse(range->second, 1000);
        }
    }
    return 0;
}

// Feeds the line decoder arbitrary bytes in arbitrary parts and checks that
// it hands on exactly the lines a plain split would, in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "PontilKit/base/LineDecoder.h"
#include "PontilKit/base/ProtocolError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the part sizes; the rest is the stream.
    unsigned seed = data[0];
    std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<std::string> expected;
    size_t start = 0;
    for (size_t i = 0; i < stream.size(); ++i) {
        if (stream[i] == '\n') {
            expected.emplace_back(stream.substr(start, i - start));
            start = i + 1;
        }
    }

    pontil::LineDecoder decoder;
    std::vector<std::string> got;
    size_t at = 0;
    while (at < stream.size()) {
        seed = seed * 1103515245u + 12345u;
        size_t part = 1 + (seed >> 16) % 97;
        if (part > stream.size() - at) part = stream.size() - at;
        try {
            decoder.decode(stream.substr(at, part),
                           [&](std::string_view line) { got.emplace_back(line); });
        } catch (const pontil::ProtocolError&) {
            std::abort();  // inputs here are far below the limit
        }
        at += part;
    }
    if (got != expected) std::abort();
    if (decoder.unread() != stream.size() - start) std::abort();
    return 0;
}

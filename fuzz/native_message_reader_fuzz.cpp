// Feeds the native-messaging reader arbitrary bytes in arbitrary parts and
// checks it against a plain reading of the same stream: the same messages in
// order, and broken exactly when a length field passes the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "PontilKit/base/TextTools.h"
#include "PontilKit/messages/NativeMessageReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    unsigned seed = data[0];
    std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<std::string> expected;
    bool expectBroken = false;
    for (size_t at = 0; at + 4 <= stream.size();) {
        auto b = [&](size_t i) { return uint64_t(uint8_t(stream[at + i])); };
        uint64_t length = b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
        if (length > pontil::NativeMessageReader::maxLength) {
            expectBroken = true;
            break;
        }
        if (stream.size() - at - 4 < length) break;
        expected.push_back(pontil::text::repairedUtf8(stream.substr(at + 4, length)));
        at += 4 + length;
    }

    pontil::NativeMessageReader reader;
    std::vector<std::string> got;
    for (size_t at = 0; at < stream.size();) {
        seed = seed * 1103515245u + 12345u;
        size_t part = 1 + (seed >> 16) % 61;
        if (part > stream.size() - at) part = stream.size() - at;
        reader.append(stream.substr(at, part));
        while (auto message = reader.next()) got.push_back(*message);
        at += part;
    }
    if (got != expected) std::abort();
    if (reader.isBroken() != expectBroken) std::abort();
    return 0;
}

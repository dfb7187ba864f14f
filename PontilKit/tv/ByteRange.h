#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pontil {

// One byte range of a file, both ends inclusive. A range whose end lies
// below its start cannot be served (status 416).
struct ByteRange {
    int64_t start = 0;
    int64_t end = -1;

    int64_t length() const { return end - start + 1; }
    bool isSatisfiable() const { return end >= start; }

    // Reads a Range header value against the file size. Nothing means the
    // header is absent or not a single byte range: serve the whole file.
    static std::optional<ByteRange> parse(std::optional<std::string_view> header, int64_t size);

    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

}  // namespace pontil

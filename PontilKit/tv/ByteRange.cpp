#include "PontilKit/tv/ByteRange.h"

#include <algorithm>

#include "PontilKit/base/TextTools.h"

namespace pontil {

std::optional<ByteRange> ByteRange::parse(std::optional<std::string_view> header, int64_t size) {
    if (!header) return std::nullopt;
    size = std::max<int64_t>(size, 0);
    auto value = text::trimWhitespace(*header);
    static constexpr std::string_view unit = "bytes=";
    if (value.size() < unit.size() ||
        !text::equalsIgnoringAsciiCase(value.substr(0, unit.size()), unit)) {
        return std::nullopt;
    }
    auto ranges = text::trimSpacesAndTabs(value.substr(unit.size()));
    if (ranges.find(',') != std::string_view::npos) return std::nullopt;
    size_t hyphen = ranges.find('-');
    if (hyphen == std::string_view::npos) return std::nullopt;
    auto firstText = text::trimSpacesAndTabs(ranges.substr(0, hyphen));
    auto lastText = text::trimSpacesAndTabs(ranges.substr(hyphen + 1));

    if (!firstText.empty()) {
        auto start = text::parseInt64(firstText, false);
        if (!start) return std::nullopt;
        int64_t last = size - 1;
        if (!lastText.empty()) {
            auto parsed = text::parseInt64(lastText);
            if (!parsed) return std::nullopt;
            last = *parsed;
        }
        if (*start < size) {
            if (last < *start) return std::nullopt;
            return ByteRange{*start, std::min(last, size - 1)};
        }
        return ByteRange{*start, *start - 1};
    }

    auto count = text::parseInt64(lastText);
    if (!count || *count <= 0) return std::nullopt;
    return ByteRange{std::max<int64_t>(size - *count, 0), size - 1};
}

}  // namespace pontil

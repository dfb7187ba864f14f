#include "PontilKit/tv/HttpHeaders.h"

#include "PontilKit/base/TextTools.h"

namespace pontil::HttpHeaders {

HttpHeaderMap parse(const std::vector<std::string_view>& lines, bool uppercase) {
    HttpHeaderMap headers;
    for (std::string_view line : lines) {
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        auto name = text::trimSpacesAndTabs(line.substr(0, colon));
        auto value = text::trimSpacesAndTabs(line.substr(colon + 1));
        auto key = uppercase ? text::asciiUppercased(name) : text::asciiLowercased(name);
        headers[std::move(key)] = std::string(value);
    }
    return headers;
}

}  // namespace pontil::HttpHeaders

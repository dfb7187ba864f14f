#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pontil {

using HttpHeaderMap = std::map<std::string, std::string>;

// Header lines of HTTP-like messages (requests to the media server, SSDP
// answers) read into one value per name.
namespace HttpHeaders {

// Lines without a colon, or starting with one, are skipped; names and values
// are trimmed of spaces and tabs; a repeated name keeps the last value. Keys
// are upper-cased when `uppercase` is set, lower-cased otherwise.
HttpHeaderMap parse(const std::vector<std::string_view>& lines, bool uppercase);

}  // namespace HttpHeaders
}  // namespace pontil

#include "PontilKit/tv/HttpRequestHead.h"

#include "PontilKit/base/TextTools.h"

namespace pontil {

std::optional<HttpRequestHead> HttpRequestHead::parse(std::string_view text) {
    std::string storage;
    auto lines = text::splitLines(text, storage);
    if (lines.empty()) return std::nullopt;
    auto words = text::splitDroppingEmpty(lines[0], ' ');
    if (words.size() < 2) return std::nullopt;
    HttpRequestHead head;
    head.method = text::asciiUppercased(words[0]);
    head.path = std::string(words[1]);
    head.headers = HttpHeaders::parse({lines.begin() + 1, lines.end()}, false);
    return head;
}

}  // namespace pontil

#include "Pontil/ui/DesktopWords.h"

#include <array>
#include <cctype>

namespace pontil {

namespace {

// Messages about the original platform's own settings become plain ones
// about this system; then the platform's words become the desktop's, and
// its modifier symbols the key names printed on a PC keyboard.
constexpr std::array<DesktopWords::Replacement, 9> kTable{{
    {"macOS blocked the identity broadcast; Local Network access is off for Pontil",
     "The system blocked the identity broadcast; a firewall may keep Pontil off the local network"},
    {"Turn on Pontil under Local Network so your devices can find this Mac.",
     "Let Pontil through the firewall so your devices can find this computer."},
    {"macOS", "Linux"},
    {"Finder", "Files"},
    {"Mac", "computer"},
    {"⌘", "Ctrl"},
    {"⌃", "Ctrl"},
    {"⌥", "Alt"},
    {"⇧", "Shift"},
}};

bool isWordByte(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool isWord(std::string_view from) {
    return !from.empty() && isWordByte(from.front());
}

bool isModifier(std::string_view from) {
    return !from.empty() && static_cast<unsigned char>(from.front()) >= 0x80;
}

}  // namespace

std::span<const DesktopWords::Replacement> DesktopWords::table() {
    return kTable;
}

std::string DesktopWords::say(std::string_view text) {
    std::string out(text);
    for (const auto& [from, to] : kTable) {
        const bool word = isWord(from);
        for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at)) {
            const size_t end = at + from.size();
            if (word && ((at > 0 && isWordByte(out[at - 1])) ||
                         (end < out.size() && isWordByte(out[end])))) {
                at = end;
                continue;
            }
            std::string replacement(to);
            if (at == 0 && !replacement.empty())
                replacement[0] = char(std::toupper(static_cast<unsigned char>(replacement[0])));
            out.replace(at, from.size(), replacement);
            at += replacement.size();
        }
    }
    return out;
}

std::vector<std::string> DesktopWords::keyCaps(std::string_view symbol) {
    std::vector<std::string> caps;
    while (!symbol.empty()) {
        bool matched = false;
        for (const auto& [from, to] : kTable)
            if (isModifier(from) && symbol.starts_with(from)) {
                caps.emplace_back(to);
                symbol.remove_prefix(from.size());
                matched = true;
                break;
            }
        if (matched) continue;
        // One character (whole UTF-8 sequence) per cap.
        size_t length = 1;
        while (length < symbol.size() &&
               (static_cast<unsigned char>(symbol[length]) & 0xC0) == 0x80)
            ++length;
        caps.emplace_back(symbol.substr(0, length));
        symbol.remove_prefix(length);
    }
    return caps;
}

std::string DesktopWords::keyName(std::string_view symbol) {
    std::string name;
    for (const auto& cap : keyCaps(symbol)) name += (name.empty() ? "" : "+") + cap;
    return name;
}

}  // namespace pontil

#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pontil {

// The Linux desktop's own words in place of those that name the original
// platform, for texts that arrive in that platform's words (the messages
// kept as they were given, and shortcuts' symbols); texts written here say
// the desktop's words themselves. Whole messages come first, then single
// words; everything else in a text stays as it is. Plain functions; any
// thread.
struct DesktopWords {
    struct Replacement {
        std::string_view from;
        std::string_view to;
    };
    static std::span<const Replacement> table();

    // `text` with every entry of the table replaced. A word is replaced
    // only where it stands alone ("Mac's" changes, "Machine" does not), and
    // starts with a capital where it starts the text.
    static std::string say(std::string_view text);
    // A shortcut's key caps, one per modifier or key: "⌃⌥A" gives "Ctrl",
    // "Alt", "A".
    static std::vector<std::string> keyCaps(std::string_view symbol);
    // The caps joined for a log line or a tooltip: "Ctrl+Alt+A".
    static std::string keyName(std::string_view symbol);
};

}  // namespace pontil

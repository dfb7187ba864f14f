// The desktop's words in place of the original platform's, as the texts
// that carried them read on Linux.
#include <gtest/gtest.h>

#include "Pontil/ui/DesktopWords.h"

namespace pontil {
namespace {

TEST(DesktopWords, PlatformWordsBecomeTheDesktopsAndTheRestStays) {
    const std::pair<const char*, const char*> cases[] = {
        {"This Mac: vm", "This computer: vm"},
        {"Let my devices control this Mac", "Let my devices control this computer"},
        {"Share this Mac's notifications", "Share this computer's notifications"},
        {"Who can PontDrop to this Mac", "Who can PontDrop to this computer"},
        {"In Finder", "In Files"},
        {"Show in Finder", "Show in Files"},
        {"Mac", "Computer"},  // a whole text starts with a capital
        {"macOS blocked the identity broadcast; Local Network access is off for Pontil",
         "The system blocked the identity broadcast; a firewall may keep Pontil off the local "
         "network"},
        {"Turn on Pontil under Local Network so your devices can find this Mac.",
         "Let Pontil through the firewall so your devices can find this computer."},
        {"Runs on macOS 14", "Runs on Linux 14"},
        // Words that only contain a platform word stay.
        {"Machine, iMac, MacBook, Finders, PontDrop", "Machine, iMac, MacBook, Finders, PontDrop"},
        {"Mac to Mac", "Computer to computer"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(DesktopWords::say(text), expected) << text;
}

TEST(DesktopWords, KeyCapsAreThePcKeyboardsNames) {
    const struct {
        const char* symbol;
        std::vector<std::string> caps;
        const char* name;
    } cases[] = {
        {"⌃⌥A", {"Ctrl", "Alt", "A"}, "Ctrl+Alt+A"},
        {"⌘⇧F", {"Ctrl", "Shift", "F"}, "Ctrl+Shift+F"},
        {"⌥é", {"Alt", "é"}, "Alt+é"},
        {"AA", {"A", "A"}, "A+A"},
        {"", {}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DesktopWords::keyCaps(c.symbol), c.caps) << c.symbol;
        EXPECT_EQ(DesktopWords::keyName(c.symbol), c.name) << c.symbol;
        EXPECT_EQ(DesktopWords::say(c.symbol).find("⌃"), std::string::npos);
    }
}

}  // namespace
}  // namespace pontil

// The avatar's colour and initials: fixed by the name alone.
#include <gtest/gtest.h>

#include "Pontil/comms/Avatar.h"

namespace pontil {
namespace {

using Avatar::Color;

TEST(AvatarText, TheColourIsAFixedFunctionOfTheName) {
    // Worked by hand from h = h * 31 + scalar, mod 8; the multi-byte names
    // show that scalars are hashed, not bytes or UTF-16 units.
    struct Case {
        const char* name;
        Color color;
    };
    for (const Case& c : {
             Case{"", Color::blue}, Case{"A", Color::purple},  // 65 % 8 = 1
             Case{"B", Color::pink},                           // 66 % 8 = 2
             Case{"Bob", Color::indigo},                       // (66*31+111)*31+98 = 66965 -> 5
             Case{"Eve", Color::teal},                         // 70068 -> 4
             Case{"\xC3\xA9", Color::purple},                  // U+00E9 = 233 -> 1
             Case{"\xF0\x9F\x98\x80", Color::blue},            // U+1F600 = 128512 -> 0
             Case{"\xE6\x9D\x8E", Color::green},               // U+674E = 26446 -> 6
         }) {
        EXPECT_EQ(Avatar::color(c.name), c.color) << c.name;
    }
}

TEST(AvatarText, TheHashWrapsInSixtyFourBits) {
    // 40 scalars overflow 64 bits many times over; the colour still follows
    // the wrapped value.
    std::string name(40, 'z');
    uint64_t h = 0;
    for (char ch : name) h = h * 31 + uint64_t(uint8_t(ch));
    EXPECT_EQ(Avatar::color(name), Color(h % 8));
}

TEST(AvatarText, EveryPaletteColourHasFixedLightAndDarkValues) {
    for (int i = 0; i < 8; ++i) {
        auto light = Avatar::tint(Color(i), false), dark = Avatar::tint(Color(i), true);
        EXPECT_NE(light.top, dark.top) << i;
        // The gradient ends a shade darker than it starts.
        EXPECT_LT(int(light.bottom.red) + light.bottom.green + light.bottom.blue,
                  int(light.top.red) + light.top.green + light.top.blue)
            << i;
    }
    EXPECT_EQ(Avatar::tint(Color::blue, false).top.hex(), 0x007AFFu);
    EXPECT_EQ(Avatar::tint(Color::red, true).top.hex(), 0xFF453Au);
}

TEST(AvatarText, InitialsComeFromTheFirstTwoPiecesThatBeginWithALetter) {
    struct Case {
        const char* name;
        const char* initials;
    };
    for (const Case& c : {
             Case{"John Smith", "JS"},
             Case{"Dr. Jane Q Public", "DJ"},
             Case{"mary", "M"},
             Case{"+1 555 0100", "#"},
             Case{"", "#"},
             Case{"   ", "#"},
             Case{"  ann   bell  ", "AB"},
             Case{"555 ann", "A"},
             // Only U+0020 splits.
             Case{"ann\tbell", "A"},
             Case{"\xC3\xA9mile zola", "\xC3\x89Z"},  // émile -> ÉZ
             // e and a combining acute: one character, kept whole.
             Case{"e\xCC\x81mile", "E\xCC\x81"},
             Case{"\xD0\xB0\xD0\xBD\xD0\xBD\xD0\xB0 \xD0\xBF", "\xD0\x90\xD0\x9F"},  // анна п
             Case{"\xE6\x9D\x8E \xE5\xB0\x8F\xE9\xBE\x99", "\xE6\x9D\x8E\xE5\xB0\x8F"},  // 李 小龙
             // Upper-casing is not Turkish even where the name is: i -> I.
             Case{"ilker", "I"},
             Case{"\xC3\x9F", "SS"},  // ß upper-cases to two letters
             Case{"\xF0\x9F\x98\x80 bob", "B"},
         }) {
        EXPECT_EQ(Avatar::initials(c.name), c.initials) << c.name;
    }
}

}  // namespace
}  // namespace pontil

// The key table against the wire's vocabulary: every name the wire allows
// has a key here or is left out on purpose, the inverse agrees, and the
// modifier masks and media keysyms are X's.
#include <gtest/gtest.h>

#include <set>

#include "Pontil/screen/MacKeys.h"
#include "PontilKit/messages/KeyCodes.h"

namespace pontil {
namespace {

TEST(MacKeys, EveryWireNameIsMappedOrLeftOutOnPurpose) {
    // No key of its own: the menu key, and the media keys, which go by keysym.
    const std::set<std::string> unmapped{"ContextMenu",       "AudioVolumeUp",  "AudioVolumeDown",
                                         "AudioVolumeMute",   "MediaPlayPause", "MediaTrackNext",
                                         "MediaTrackPrevious"};
    for (const auto& name : KeyCodes::all()) {
        const bool isUnmapped = unmapped.contains(name);
        EXPECT_EQ(MacKeys::code(name).has_value(), !isUnmapped) << name;
        EXPECT_EQ(MacKeys::mediaKey(name).has_value(), isUnmapped && name != "ContextMenu") << name;
    }
    for (const auto& [name, code] : MacKeys::codes())
        EXPECT_TRUE(KeyCodes::all().contains(name)) << name << " is not a wire name";
    EXPECT_EQ(MacKeys::codes().size(), 100u);
}

TEST(MacKeys, NamesAreTheExactInverse) {
    EXPECT_EQ(MacKeys::names().size(), 100u);
    for (const auto& [name, code] : MacKeys::codes()) {
        EXPECT_GE(code, 8) << name;
        EXPECT_LE(code, 255) << name;
        EXPECT_EQ(MacKeys::name(code), name);
    }
}

TEST(MacKeys, NamesOfCodesOutsideTheTable) {
    // 0 and 7 are below every X key code; 121 to 123 are the volume keys,
    // 135 the menu key, 151 where X puts the Fn key's wake-up; 472 is the
    // kernel's Fn key, beyond X's codes; wrap-arounds must not alias KeyA.
    for (int64_t code :
         {int64_t(-1), int64_t(0), int64_t(7), int64_t(121), int64_t(123), int64_t(135),
          int64_t(151), int64_t(472), int64_t(256 + 38), (int64_t(1) << 32) + 38})
        EXPECT_EQ(MacKeys::name(code), std::nullopt) << code;
    EXPECT_EQ(MacKeys::name(9), "Escape");
    EXPECT_EQ(MacKeys::name(38), "KeyA");
}

TEST(MacKeys, ModifierMasks) {
    const std::vector<std::pair<std::string, std::optional<uint32_t>>> cases{
        {"ShiftLeft", 0x1},
        {"ShiftRight", 0x1},
        {"ControlLeft", 0x4},
        {"ControlRight", 0x4},
        {"AltLeft", 0x8},
        {"AltRight", 0x8},
        {"MetaLeft", 0x40},
        {"MetaRight", 0x40},
        {"CapsLock", 0x2},
        {"KeyA", std::nullopt},
        {"shiftleft", std::nullopt},
        {"Escape", std::nullopt}};
    for (const auto& [name, mask] : cases) EXPECT_EQ(MacKeys::flag(name), mask) << name;
}

TEST(MacKeys, MediaKeysym) {
    const std::vector<std::pair<std::string, std::optional<uint32_t>>> cases{
        {"AudioVolumeUp", 0x1008FF13u},   {"AudioVolumeDown", 0x1008FF11u},
        {"AudioVolumeMute", 0x1008FF12u}, {"MediaPlayPause", 0x1008FF14u},
        {"MediaTrackNext", 0x1008FF17u},  {"MediaTrackPrevious", 0x1008FF16u},
        {"KeyA", std::nullopt},           {"mediaplaypause", std::nullopt}};
    for (const auto& [name, keysym] : cases) EXPECT_EQ(MacKeys::mediaKey(name), keysym) << name;
}

}  // namespace
}  // namespace pontil

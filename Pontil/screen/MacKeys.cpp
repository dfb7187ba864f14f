#include "Pontil/screen/MacKeys.h"

#include <utility>

namespace pontil {

namespace {

// X modifier masks, as X.h defines them.
constexpr uint32_t kShiftMask = 1 << 0;
constexpr uint32_t kLockMask = 1 << 1;
constexpr uint32_t kControlMask = 1 << 2;
constexpr uint32_t kMod1Mask = 1 << 3;
constexpr uint32_t kMod4Mask = 1 << 6;

}  // namespace

// The tables here are never destroyed: link threads read them, and one may
// still be at work while the process exits.
const MacKeys::CodeTable& MacKeys::codes() {
    static const auto& table = *new CodeTable{// Letters.
                                              {"KeyA", 38},
                                              {"KeyB", 56},
                                              {"KeyC", 54},
                                              {"KeyD", 40},
                                              {"KeyE", 26},
                                              {"KeyF", 41},
                                              {"KeyG", 42},
                                              {"KeyH", 43},
                                              {"KeyI", 31},
                                              {"KeyJ", 44},
                                              {"KeyK", 45},
                                              {"KeyL", 46},
                                              {"KeyM", 58},
                                              {"KeyN", 57},
                                              {"KeyO", 32},
                                              {"KeyP", 33},
                                              {"KeyQ", 24},
                                              {"KeyR", 27},
                                              {"KeyS", 39},
                                              {"KeyT", 28},
                                              {"KeyU", 30},
                                              {"KeyV", 55},
                                              {"KeyW", 25},
                                              {"KeyX", 53},
                                              {"KeyY", 29},
                                              {"KeyZ", 52},
                                              // Digits.
                                              {"Digit0", 19},
                                              {"Digit1", 10},
                                              {"Digit2", 11},
                                              {"Digit3", 12},
                                              {"Digit4", 13},
                                              {"Digit5", 14},
                                              {"Digit6", 15},
                                              {"Digit7", 16},
                                              {"Digit8", 17},
                                              {"Digit9", 18},
                                              // Function keys.
                                              {"F1", 67},
                                              {"F2", 68},
                                              {"F3", 69},
                                              {"F4", 70},
                                              {"F5", 71},
                                              {"F6", 72},
                                              {"F7", 73},
                                              {"F8", 74},
                                              {"F9", 75},
                                              {"F10", 76},
                                              {"F11", 95},
                                              {"F12", 96},
                                              // Numeric keypad.
                                              {"Numpad0", 90},
                                              {"Numpad1", 87},
                                              {"Numpad2", 88},
                                              {"Numpad3", 89},
                                              {"Numpad4", 83},
                                              {"Numpad5", 84},
                                              {"Numpad6", 85},
                                              {"Numpad7", 79},
                                              {"Numpad8", 80},
                                              {"Numpad9", 81},
                                              {"NumpadDecimal", 91},
                                              {"NumpadAdd", 86},
                                              {"NumpadSubtract", 82},
                                              {"NumpadMultiply", 63},
                                              {"NumpadDivide", 106},
                                              {"NumpadEnter", 104},
                                              // Writing keys.
                                              {"Enter", 36},
                                              {"Escape", 9},
                                              {"Backspace", 22},
                                              {"Tab", 23},
                                              {"Space", 65},
                                              {"Minus", 20},
                                              {"Equal", 21},
                                              {"BracketLeft", 34},
                                              {"BracketRight", 35},
                                              {"Backslash", 51},
                                              {"Semicolon", 47},
                                              {"Quote", 48},
                                              {"Backquote", 49},
                                              {"Comma", 59},
                                              {"Period", 60},
                                              {"Slash", 61},
                                              {"IntlBackslash", 94},
                                              {"CapsLock", 66},
                                              // Navigation.
                                              {"ArrowLeft", 113},
                                              {"ArrowRight", 114},
                                              {"ArrowUp", 111},
                                              {"ArrowDown", 116},
                                              {"Home", 110},
                                              {"End", 115},
                                              {"PageUp", 112},
                                              {"PageDown", 117},
                                              {"Delete", 119},
                                              {"Insert", 118},
                                              // Modifiers.
                                              {"ShiftLeft", 50},
                                              {"ShiftRight", 62},
                                              {"ControlLeft", 37},
                                              {"ControlRight", 105},
                                              {"AltLeft", 64},
                                              {"AltRight", 108},
                                              {"MetaLeft", 133},
                                              {"MetaRight", 134}};
    return table;
}

const MacKeys::NameTable& MacKeys::names() {
    static const auto& table = *new NameTable([] {
        NameTable t;
        for (const auto& [name, code] : codes()) t.emplace(code, name);
        return t;
    }());
    return table;
}

std::optional<int> MacKeys::code(std::string_view name) {
    auto it = codes().find(name);
    if (it == codes().end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> MacKeys::name(int64_t code) {
    auto it = names().find(static_cast<int>(code));
    if (code < 0 || code > 255 || it == names().end()) return std::nullopt;
    return it->second;
}

std::optional<uint32_t> MacKeys::flag(std::string_view name) {
    static const auto& flags = *new std::map<std::string_view, uint32_t>{
        {"ShiftLeft", kShiftMask},      {"ShiftRight", kShiftMask}, {"ControlLeft", kControlMask},
        {"ControlRight", kControlMask}, {"AltLeft", kMod1Mask},     {"AltRight", kMod1Mask},
        {"MetaLeft", kMod4Mask},        {"MetaRight", kMod4Mask},   {"CapsLock", kLockMask}};
    auto it = flags.find(name);
    if (it == flags.end()) return std::nullopt;
    return it->second;
}

std::optional<uint32_t> MacKeys::mediaKey(std::string_view name) {
    // XF86AudioRaiseVolume, ...LowerVolume, ...Mute, ...Play, ...Next, ...Prev.
    static const auto& keys = *new std::map<std::string_view, uint32_t>{
        {"AudioVolumeUp", 0x1008FF13},   {"AudioVolumeDown", 0x1008FF11},
        {"AudioVolumeMute", 0x1008FF12}, {"MediaPlayPause", 0x1008FF14},
        {"MediaTrackNext", 0x1008FF17},  {"MediaTrackPrevious", 0x1008FF16}};
    auto it = keys.find(name);
    if (it == keys.end()) return std::nullopt;
    return it->second;
}

}  // namespace pontil

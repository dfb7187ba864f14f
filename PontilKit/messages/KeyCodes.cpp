#include "PontilKit/messages/KeyCodes.h"

namespace pontil {

// The tables here are never destroyed: link threads read them, and one may
// still be at work while the process exits.
const std::vector<std::string>& KeyCodes::letters() {
    static const auto& names = *new std::vector<std::string>([] {
        std::vector<std::string> v;
        for (char c = 'A'; c <= 'Z'; ++c) v.push_back(std::string("Key") + c);
        return v;
    }());
    return names;
}

const std::vector<std::string>& KeyCodes::digits() {
    static const auto& names = *new std::vector<std::string>([] {
        std::vector<std::string> v;
        for (char c = '0'; c <= '9'; ++c) v.push_back(std::string("Digit") + c);
        return v;
    }());
    return names;
}

const std::vector<std::string>& KeyCodes::functionKeys() {
    static const auto& names = *new std::vector<std::string>{"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                             "F7", "F8", "F9", "F10", "F11", "F12"};
    return names;
}

const std::vector<std::string>& KeyCodes::numpad() {
    static const auto& names = *new std::vector<std::string>([] {
        std::vector<std::string> v;
        for (char c = '0'; c <= '9'; ++c) v.push_back(std::string("Numpad") + c);
        for (const char* s : {"NumpadDecimal", "NumpadAdd", "NumpadSubtract", "NumpadMultiply",
                              "NumpadDivide", "NumpadEnter"})
            v.emplace_back(s);
        return v;
    }());
    return names;
}

const KeyCodes::NameSet& KeyCodes::modifiers() {
    static const auto& names =
        *new NameSet{"ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight",
                     "AltLeft",   "AltRight",   "MetaLeft",    "MetaRight"};
    return names;
}

const std::vector<std::string>& KeyCodes::others() {
    static const auto& names = *new std::vector<std::string>{
        "Enter",     "Escape",      "Backspace",    "Tab",       "Space",         "Minus",
        "Equal",     "BracketLeft", "BracketRight", "Backslash", "Semicolon",     "Quote",
        "Backquote", "Comma",       "Period",       "Slash",     "IntlBackslash", "CapsLock",
        "ArrowLeft", "ArrowRight",  "ArrowUp",      "ArrowDown", "Home",          "End",
        "PageUp",    "PageDown",    "Delete",       "Insert",    "ContextMenu"};
    return names;
}

const std::vector<std::string>& KeyCodes::media() {
    static const auto& names =
        *new std::vector<std::string>{"AudioVolumeUp",  "AudioVolumeDown", "AudioVolumeMute",
                                      "MediaPlayPause", "MediaTrackNext",  "MediaTrackPrevious"};
    return names;
}

const KeyCodes::NameSet& KeyCodes::all() {
    static const auto& names = *new NameSet([] {
        NameSet s(modifiers());
        for (const auto* list :
             {&letters(), &digits(), &functionKeys(), &numpad(), &others(), &media()})
            s.insert(list->begin(), list->end());
        return s;
    }());
    return names;
}

std::string KeyCodes::swappingControlAndMeta(std::string_view name) {
    if (name == "ControlLeft") return "MetaLeft";
    if (name == "ControlRight") return "MetaRight";
    if (name == "MetaLeft") return "ControlLeft";
    if (name == "MetaRight") return "ControlRight";
    return std::string(name);
}

}  // namespace pontil

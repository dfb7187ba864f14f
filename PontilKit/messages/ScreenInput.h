#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "PontilKit/base/NetworkPacket.h"

namespace pontil {

// One input event sent to a phone whose screen is mirrored
// ("pontil.screen.input"). Points are fractions of the phone's picture:
// x from 0 (left) to 1 (right), y from 0 (top) to 1 (bottom).
class ScreenInput {
  public:
    struct Tap {
        double x, y;
        friend bool operator==(const Tap&, const Tap&) = default;
    };
    struct LongPress {
        double x, y;
        friend bool operator==(const LongPress&, const LongPress&) = default;
    };
    struct Swipe {
        double x, y, toX, toY;
        int64_t duration;  // milliseconds
        friend bool operator==(const Swipe&, const Swipe&) = default;
    };
    struct Text {
        std::string text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Key {
        std::string name;
        bool select;  // with the selection-extending modifier, as with Shift held
        friend bool operator==(const Key&, const Key&) = default;
    };
    using Event = std::variant<Tap, LongPress, Swipe, Text, Key>;

    Event event;

    // Takes one case (Tap, Key, ...) and builds the variant in place.
    template <typename Case>
    requires std::is_constructible_v<Event, Case&&>
    explicit ScreenInput(Case&& e) : event(std::forward<Case>(e)) {}
    static ScreenInput tap(double x, double y) { return ScreenInput{Tap{x, y}}; }
    static ScreenInput longPress(double x, double y) { return ScreenInput{LongPress{x, y}}; }
    static ScreenInput swipe(double x, double y, double toX, double toY, int64_t duration) {
        return ScreenInput{Swipe{x, y, toX, toY, duration}};
    }
    static ScreenInput text(std::string text) { return ScreenInput{Text{std::move(text)}}; }
    static ScreenInput key(std::string name, bool select = false) {
        return ScreenInput{Key{std::move(name), select}};
    }

    // The phone's system buttons and panels, then editing keys and commands.
    static constexpr std::string_view back = "back";
    static constexpr std::string_view home = "home";
    static constexpr std::string_view recents = "recents";
    static constexpr std::string_view notifications = "notifications";
    static constexpr std::string_view enter = "enter";
    static constexpr std::string_view delete_ = "delete";
    static constexpr std::string_view deleteForward = "deleteForward";
    static constexpr std::string_view deleteWord = "deleteWord";
    static constexpr std::string_view tab = "tab";
    static constexpr std::string_view left = "left";
    static constexpr std::string_view right = "right";
    static constexpr std::string_view up = "up";
    static constexpr std::string_view down = "down";
    static constexpr std::string_view wordLeft = "wordLeft";
    static constexpr std::string_view wordRight = "wordRight";
    static constexpr std::string_view lineStart = "lineStart";
    static constexpr std::string_view lineEnd = "lineEnd";
    static constexpr std::string_view selectAll = "selectAll";
    static constexpr std::string_view copy = "copy";
    static constexpr std::string_view cut = "cut";
    // Exactly the 20 names above; the parser accepts no other.
    static const std::set<std::string, std::less<>>& keys();

    // Values go out unchanged: nothing is clamped or checked.
    NetworkPacket toPacket() const;
    static std::optional<ScreenInput> fromPacket(const NetworkPacket& packet);

    friend bool operator==(const ScreenInput&, const ScreenInput&) = default;
};

}  // namespace pontil

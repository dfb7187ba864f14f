#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "PontilKit/base/NetworkPacket.h"
#include "PontilKit/messages/ScreenEdge.h"

namespace pontil {

// One keyboard or mouse event for a neighbouring computer ("pontil.input"):
// the pointer crossing a desktop edge, motion, buttons, wheel, keys, text.
class RemoteInput {
  public:
    class MouseButton {
      public:
        enum Value : uint8_t { left, right, middle };

        constexpr MouseButton(Value v) : v_(v) {}
        constexpr operator Value() const { return v_; }

        static constexpr std::array<Value, 3> allCases{left, right, middle};

        static std::optional<MouseButton> fromRawValue(std::string_view raw);
        std::string_view rawValue() const;

      private:
        Value v_;
    };

    // The pointer comes onto the receiver's desktop at `edge`, at `position`
    // along it (as ScreenEdge::position measures).
    struct Enter {
        ScreenEdge edge;
        double position;
        std::string platform;
        friend bool operator==(const Enter&, const Enter&) = default;
    };
    // Control starts without an edge crossing, or the answer to such a start;
    // `ready` tells whether the sender will carry out the input it receives.
    struct Begin {
        std::string platform;
        bool ready;
        friend bool operator==(const Begin&, const Begin&) = default;
    };
    // The pointer left the sender's desktop at `edge`.
    struct Leave {
        ScreenEdge edge;
        double position;
        friend bool operator==(const Leave&, const Leave&) = default;
    };
    struct Move {
        double dx, dy;
        friend bool operator==(const Move&, const Move&) = default;
    };
    // Fractions of the receiver's main display, 0 at the left or top.
    struct MoveTo {
        double x, y;
        friend bool operator==(const MoveTo&, const MoveTo&) = default;
    };
    struct Button {
        MouseButton button;
        bool down;
        friend bool operator==(const Button&, const Button&) = default;
    };
    struct Scroll {
        double dx, dy;
        friend bool operator==(const Scroll&, const Scroll&) = default;
    };
    // `code` is a name of KeyCodes::all().
    struct Key {
        std::string code;
        bool down;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Text {
        std::string text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    // Control ends: the receiver lets go of every key and button it holds.
    struct Release {
        friend bool operator==(const Release&, const Release&) = default;
    };
    using Event =
        std::variant<Enter, Begin, Leave, Move, MoveTo, Button, Scroll, Key, Text, Release>;

    Event event;

    // Takes one case (Enter, Move, ...) and builds the variant in place.
    template <typename Case>
    requires std::is_constructible_v<Event, Case&&>
    explicit RemoteInput(Case&& e) : event(std::forward<Case>(e)) {}
    static RemoteInput enter(ScreenEdge edge, double position, std::string platform) {
        return RemoteInput{Enter{edge, position, std::move(platform)}};
    }
    static RemoteInput begin(std::string platform, bool ready) {
        return RemoteInput{Begin{std::move(platform), ready}};
    }
    static RemoteInput leave(ScreenEdge edge, double position) {
        return RemoteInput{Leave{edge, position}};
    }
    static RemoteInput move(double dx, double dy) { return RemoteInput{Move{dx, dy}}; }
    static RemoteInput moveTo(double x, double y) { return RemoteInput{MoveTo{x, y}}; }
    static RemoteInput button(MouseButton b, bool down) { return RemoteInput{Button{b, down}}; }
    static RemoteInput scroll(double dx, double dy) { return RemoteInput{Scroll{dx, dy}}; }
    static RemoteInput key(std::string code, bool down) {
        return RemoteInput{Key{std::move(code), down}};
    }
    static RemoteInput text(std::string text) { return RemoteInput{Text{std::move(text)}}; }
    static RemoteInput release() { return RemoteInput{Release{}}; }

    // Platform names.
    static constexpr std::string_view macOS = "macos";
    // A controlling side of this platform gets Control and Command exchanged.
    static constexpr std::string_view windows = "windows";
    static constexpr std::string_view android = "android";
    static constexpr std::string_view iOS = "ios";
    // The most UTF-16 code units a text event may carry.
    static constexpr size_t maxText = 1000;

    // Values go out as they are: nothing is checked.
    NetworkPacket toPacket() const;
    static std::optional<RemoteInput> fromPacket(const NetworkPacket& packet);

    friend bool operator==(const RemoteInput&, const RemoteInput&) = default;
};

}  // namespace pontil

#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "PontilKit/base/NetworkPacket.h"

namespace pontil {

// One command to a paired TV that runs our application ("pontil.remote"):
// a key press, typed text, a pointer movement, a scroll or a click. The
// traffic is one-way; the parser is the rule a receiving TV applies.
// An immutable value: any thread.
class TvRemote {
  public:
    struct Key {
        std::string name;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Text {
        std::string text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    // Steps are in the sending surface's units: summed pointer deltas for a
    // move, summed scroll deltas for a scroll.
    struct Move {
        double dx, dy;
        friend bool operator==(const Move&, const Move&) = default;
    };
    struct Scroll {
        double dx, dy;
        friend bool operator==(const Scroll&, const Scroll&) = default;
    };
    struct Click {
        friend bool operator==(const Click&, const Click&) = default;
    };
    using Command = std::variant<Key, Text, Move, Scroll, Click>;

    Command command;

    template <typename Case>
    requires std::is_constructible_v<Command, Case&&>
    explicit TvRemote(Case&& c) : command(std::forward<Case>(c)) {}
    static TvRemote key(std::string name) { return TvRemote{Key{std::move(name)}}; }
    static TvRemote text(std::string text) { return TvRemote{Text{std::move(text)}}; }
    static TvRemote move(double dx, double dy) { return TvRemote{Move{dx, dy}}; }
    static TvRemote scroll(double dx, double dy) { return TvRemote{Scroll{dx, dy}}; }
    static TvRemote click() { return TvRemote{Click{}}; }

    static constexpr std::string_view up = "up";
    static constexpr std::string_view down = "down";
    static constexpr std::string_view left = "left";
    static constexpr std::string_view right = "right";
    static constexpr std::string_view select = "select";
    static constexpr std::string_view back = "back";
    static constexpr std::string_view home = "home";
    static constexpr std::string_view menu = "menu";
    static constexpr std::string_view playPause = "playPause";
    static constexpr std::string_view next = "next";
    static constexpr std::string_view previous = "previous";
    static constexpr std::string_view volumeUp = "volumeUp";
    static constexpr std::string_view volumeDown = "volumeDown";
    static constexpr std::string_view mute = "mute";
    static constexpr std::string_view delete_ = "delete";
    static constexpr std::string_view enter = "enter";
    // Exactly the 16 names above, compared case-sensitively.
    static const std::set<std::string, std::less<>>& keys();

    // The most user-perceived characters one text command carries.
    static constexpr size_t maxText = 1000;
    // The largest absolute step of a move or scroll, either axis.
    static constexpr double maxStep = 2000.0;

    // Values go out unchanged: nothing is clamped or checked.
    NetworkPacket toPacket() const;
    // Nothing unless the packet is a valid command; members it doesn't read
    // are ignored.
    static std::optional<TvRemote> fromPacket(const NetworkPacket& packet);

    friend bool operator==(const TvRemote&, const TvRemote&) = default;
};

}  // namespace pontil

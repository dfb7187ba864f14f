#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "PontilKit/messages/ScreenEdge.h"

namespace pontil {

// What the panel's keyboard and mouse card shows for one computer: its
// status line, the edge picker's choice and whether the access banner
// shows; and which edge a chosen placement saves. Plain values, any thread.
class KeyboardMouseCardPresenter {
  public:
    // One choice of the edge picker.
    struct Placement {
        std::string_view raw;
        std::string_view label;
    };
    // The picker's choices, in order: off, left, right, above, below.
    static const std::array<Placement, 5>& placements();

    struct State {
        std::string deviceId;
        std::string name;
        // The device this computer drives, and the one driving it.
        std::optional<std::string> target;
        std::optional<std::string> controller;
        // Where the device is saved, if anywhere.
        std::optional<ScreenEdge> edge;
        bool hasAccess = true;
    };

    // Either direction of a session with the device is running.
    static bool isActive(const State& s);
    static std::string status(const State& s);
    // The chosen placement's raw value: "off" without a saved edge.
    static std::string_view placement(const State& s);
    // The edge a placement saves; none for "off" (removes the device's
    // edge) and for a name that is no placement.
    static std::optional<ScreenEdge> edgeFor(std::string_view placement);
    // Only a device with a saved edge needs access to be useful.
    static bool showsBanner(const State& s);

    static constexpr std::string_view kTitle = "Keyboard and mouse";
    static constexpr std::string_view kBannerText = "Turn on Pontil under Accessibility.";
    static constexpr std::string_view kBannerAction = "Open Settings";
};

}  // namespace pontil

#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "Pontil/ui/VectorPath.h"

namespace pontil {

// Font weights on the 100-900 scale of Qt and CSS (Font.Normal is 400). Any
// other value is a custom weight.
namespace FontWeight {
constexpr int thin = 100;
constexpr int ultraLight = 200;
constexpr int light = 300;
constexpr int regular = 400;
constexpr int medium = 500;
constexpr int semibold = 600;
constexpr int bold = 700;
constexpr int heavy = 800;
constexpr int black = 900;
}  // namespace FontWeight

// The app's fixed set of line icons: Lucide drawings on Lucide's 24 x 24 grid,
// each under its Lucide name. A case is its index in the alphabetical list.
class Lucide {
  public:
    // The Lucide name in lower camel case ("delete" takes a trailing
    // underscore, being a C++ keyword).
    enum Value : uint8_t {
        arrowDownToLine,
        arrowLeft,
        arrowUp,
        audioLines,
        badgeCheck,
        bell,
        bellOff,
        bellRing,
        cast,
        check,
        chevronDown,
        chevronLeft,
        chevronRight,
        chevronUp,
        circle,
        circleArrowDown,
        circleCheck,
        circlePause,
        circleX,
        clipboard,
        copy,
        cornerDownLeft,
        delete_,
        download,
        ellipsis,
        eye,
        file,
        fileArchive,
        fileText,
        fileUp,
        film,
        folderOpen,
        gamepad2,
        hand,
        hash,
        headphones,
        house,
        image,
        images,
        keyboard,
        laptop,
        link,
        lock,
        mapPin,
        maximize2,
        messageSquare,
        messagesSquare,
        mic,
        micOff,
        minimize2,
        monitor,
        mousePointer2,
        music,
        network,
        pause,
        phone,
        phoneOff,
        play,
        radar,
        radio,
        rotateCw,
        screenShare,
        send,
        settings,
        skipBack,
        skipForward,
        smartphone,
        squarePen,
        tablet,
        triangleAlert,
        tv,
        unplug,
        video,
        volume1,
        volume2,
        volumeX,
        wifi,
        x,
        zap
    };
    static constexpr int count = 79;

    constexpr Lucide(Value v) : v_(v) {}
    constexpr operator Value() const { return v_; }

    static const std::array<Lucide, count>& allCases();
    // The icon at a position of allCases(); none outside it.
    static std::optional<Lucide> fromIndex(int index);
    int index() const { return v_; }

    // Exact, case-sensitive match of the Lucide name ("arrow-left").
    static std::optional<Lucide> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

    // A new path with the outline in grid units (origin top-left, y down).
    VectorPath path() const;

    // Five icons are filled and then stroked; all others are only stroked.
    bool isSolid() const;

    // Stroke width in grid units for a font weight (Lucide's own is 2).
    static double lineWidth(int fontWeight);

    static constexpr double gridSize = 24;

  private:
    Value v_;
};

}  // namespace pontil

template <>
struct std::hash<pontil::Lucide> {
    size_t operator()(pontil::Lucide icon) const noexcept {
        return std::hash<std::string_view>()(icon.rawValue());
    }
};

#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace pontil {

// An edge of a desktop, where the pointer crosses to a neighbouring computer.
// Geometry uses global display coordinates: y grows downward, so the top
// edge lies at the smallest y.
class ScreenEdge {
  public:
    enum Value : uint8_t { left, right, top, bottom };

    constexpr ScreenEdge(Value v) : v_(v) {}
    constexpr operator Value() const { return v_; }

    static constexpr std::array<Value, 4> allCases{left, right, top, bottom};

    // Exact, case-sensitive match of the wire string.
    static std::optional<ScreenEdge> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

    ScreenEdge opposite() const;

    struct Point {
        double x, y;
        friend bool operator==(const Point&, const Point&) = default;
    };

    // Where along this edge of the rectangle the point lies, 0 through 1:
    // 0 is the top end of a left or right edge, the left end of a top or
    // bottom edge. 0.5 for a rectangle without extent along the edge.
    double position(double x, double y, double minX, double minY, double maxX, double maxY) const;
    // The point at `fraction` along this edge, moved `inset` inside.
    Point point(double fraction, double minX, double minY, double maxX, double maxY,
                double inset) const;
    // Whether the point lies on or beyond this edge.
    bool reached(double x, double y, double minX, double minY, double maxX, double maxY) const;

  private:
    Value v_;
};

}  // namespace pontil

template <>
struct std::hash<pontil::ScreenEdge> {
    size_t operator()(pontil::ScreenEdge e) const noexcept {
        return std::hash<int>()(static_cast<int>(pontil::ScreenEdge::Value(e)));
    }
};

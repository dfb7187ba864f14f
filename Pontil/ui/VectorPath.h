#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pontil {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// A rectangle in a y-down space: (x, y) is its top-left corner.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A resolution-independent outline made of four kinds of operations only, so
// every drawing back end (QPainter, a test, a fuzzer) can replay it exactly.
class VectorPath {
  public:
    enum class Kind : uint8_t { move, line, cubic, close };

    struct Element {
        Kind kind;
        // move and line use points[0]; cubic holds control 1, control 2, end.
        std::array<Point, 3> points;
        Point end() const { return kind == Kind::cubic ? points[2] : points[0]; }
        friend bool operator==(const Element&, const Element&) = default;
    };

    void moveTo(Point p);
    void lineTo(Point p);
    void cubicTo(Point control1, Point control2, Point end);
    void close();

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    int subpathCount() const;

    // The smallest rectangle holding the drawn outline: curves count with
    // their true extremes, not their control points. Empty path: all zero.
    Rect bounds() const;

    // Every point is mapped to (offset + scale * p).
    VectorPath transformed(double scale, Point offset) const;

    // A rounded rectangle with continuous (curvature-smoothed) corners, the
    // shape of cards and tiles. A radius too large for the continuous corner
    // falls back to circular corners, which end as a capsule.
    static VectorPath continuousRoundedRect(Rect rect, double cornerRadius);

  private:
    std::vector<Element> elements_;
};

}  // namespace pontil

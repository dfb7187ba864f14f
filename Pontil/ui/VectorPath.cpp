#include "Pontil/ui/VectorPath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pontil {

void VectorPath::moveTo(Point p) {
    elements_.push_back({Kind::move, {p, {}, {}}});
}

void VectorPath::lineTo(Point p) {
    elements_.push_back({Kind::line, {p, {}, {}}});
}

void VectorPath::cubicTo(Point control1, Point control2, Point end) {
    elements_.push_back({Kind::cubic, {control1, control2, end}});
}

void VectorPath::close() {
    elements_.push_back({Kind::close, {}});
}

int VectorPath::subpathCount() const {
    return static_cast<int>(std::count_if(elements_.begin(), elements_.end(),
                                          [](const Element& e) { return e.kind == Kind::move; }));
}

namespace {

struct Extent {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    void add(double v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
};

// Adds the interior extremes of one coordinate of a cubic: the roots of its
// derivative inside (0, 1).
void addCubicExtremes(Extent& e, double p0, double p1, double p2, double p3) {
    const double a = -p0 + 3 * p1 - 3 * p2 + p3;
    const double b = 2 * (p0 - 2 * p1 + p2);
    const double c = p1 - p0;
    auto at = [&](double t) {
        const double u = 1 - t;
        return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
    };
    auto consider = [&](double t) {
        if (t > 0 && t < 1) e.add(at(t));
    };
    constexpr double eps = 1e-12;
    if (std::abs(a) < eps) {
        if (std::abs(b) > eps) consider(-c / b);
        return;
    }
    const double disc = b * b - 4 * a * c;
    if (disc < 0) return;
    const double root = std::sqrt(disc);
    consider((-b + root) / (2 * a));
    consider((-b - root) / (2 * a));
}

}  // namespace

Rect VectorPath::bounds() const {
    Extent xs, ys;
    Point current{};
    for (const Element& e : elements_) {
        switch (e.kind) {
            case Kind::move:
            case Kind::line:
                xs.add(e.points[0].x);
                ys.add(e.points[0].y);
                current = e.points[0];
                break;
            case Kind::cubic:
                addCubicExtremes(xs, current.x, e.points[0].x, e.points[1].x, e.points[2].x);
                addCubicExtremes(ys, current.y, e.points[0].y, e.points[1].y, e.points[2].y);
                xs.add(e.points[2].x);
                ys.add(e.points[2].y);
                current = e.points[2];
                break;
            case Kind::close:
                break;
        }
    }
    if (xs.lo > xs.hi) return {};
    return {xs.lo, ys.lo, xs.hi - xs.lo, ys.hi - ys.lo};
}

VectorPath VectorPath::transformed(double scale, Point offset) const {
    VectorPath out;
    out.elements_.reserve(elements_.size());
    for (Element e : elements_) {
        if (e.kind != Kind::close) {
            for (Point& p : e.points) p = {offset.x + scale * p.x, offset.y + scale * p.y};
        }
        out.elements_.push_back(e);
    }
    return out;
}

VectorPath VectorPath::continuousRoundedRect(Rect rect, double cornerRadius) {
    // A continuous corner starts this many radii before the corner; the
    // constants trace the smooth corner of the Mac's own cards and icons.
    constexpr double reach = 1.52866483;
    const double w = std::max(0.0, rect.width);
    const double h = std::max(0.0, rect.height);
    const double half = std::min(w, h) / 2;
    const double r = cornerRadius > 0 ? cornerRadius : 0.0;  // also turns NaN into 0
    const double x0 = rect.x, y0 = rect.y, x1 = rect.x + w, y1 = rect.y + h;

    VectorPath path;
    if (r <= 0 || half <= 0) {
        path.moveTo({x0, y0});
        path.lineTo({x1, y0});
        path.lineTo({x1, y1});
        path.lineTo({x0, y1});
        path.close();
        return path;
    }
    if (r * reach > half) {
        // Circular corners; a radius of half the short side gives a capsule.
        const double c = std::min(r, half);
        const double k = 0.5522847498 * c;
        path.moveTo({x0 + c, y0});
        path.lineTo({x1 - c, y0});
        path.cubicTo({x1 - c + k, y0}, {x1, y0 + c - k}, {x1, y0 + c});
        path.lineTo({x1, y1 - c});
        path.cubicTo({x1, y1 - c + k}, {x1 - c + k, y1}, {x1 - c, y1});
        path.lineTo({x0 + c, y1});
        path.cubicTo({x0 + c - k, y1}, {x0, y1 - c + k}, {x0, y1 - c});
        path.lineTo({x0, y0 + c});
        path.cubicTo({x0, y0 + c - k}, {x0 + c - k, y0}, {x0 + c, y0});
        path.close();
        return path;
    }

    // One corner in units of r, from the end of the top edge round to the
    // start of the right edge, measured inward from the corner point.
    struct Offset {
        double along;  // away from the corner along the top edge
        double down;   // away from the corner along the right edge
    };
    static constexpr Offset corner[9] = {
        {1.08849323, 0.0},        {0.86840689, 0.0},        {0.63149399, 0.07491100},
        {0.37282392, 0.16294368}, {0.16294368, 0.37282392}, {0.07491100, 0.63149399},
        {0.0, 0.86840689},        {0.0, 1.08849323},        {0.0, reach},
    };
    // Each corner maps (along, down) to the rectangle by its own axes.
    auto cornerAt = [&](double cx, double cy, double ax, double ay, double dx, double dy) {
        auto map = [&](Offset o) {
            return Point{cx + ax * o.along * r + dx * o.down * r,
                         cy + ay * o.along * r + dy * o.down * r};
        };
        for (int i = 0; i < 9; i += 3)
            path.cubicTo(map(corner[i]), map(corner[i + 1]), map(corner[i + 2]));
    };
    path.moveTo({x0 + reach * r, y0});
    path.lineTo({x1 - reach * r, y0});
    cornerAt(x1, y0, -1, 0, 0, 1);  // top right: along runs left, down runs down
    path.lineTo({x1, y1 - reach * r});
    cornerAt(x1, y1, 0, -1, -1, 0);  // bottom right
    path.lineTo({x0 + reach * r, y1});
    cornerAt(x0, y1, 1, 0, 0, -1);  // bottom left
    path.lineTo({x0, y0 + reach * r});
    cornerAt(x0, y0, 0, 1, 1, 0);  // top left
    path.close();
    return path;
}

}  // namespace pontil

#include <gtest/gtest.h>

#include <algorithm>

#include "Pontil/ui/PontilMark.h"

namespace pontil {
namespace {

std::vector<Point> points(const VectorPath& path) {
    std::vector<Point> out;
    for (const auto& e : path.elements()) {
        if (e.kind == VectorPath::Kind::cubic)
            out.insert(out.end(), e.points.begin(), e.points.end());
        if (e.kind == VectorPath::Kind::move || e.kind == VectorPath::Kind::line)
            out.push_back(e.points[0]);
    }
    return out;
}

TEST(PontilMark, FitsTheCentredSquareOfAWideRectangle) {
    const Rect b = PontilMark::path({0, 0, 100, 50}).bounds();
    EXPECT_NEAR(b.minX(), 25 + 50 * 0.20951, 1e-9);
    EXPECT_NEAR(b.maxX(), 25 + 50 * 0.79049, 1e-9);
    EXPECT_NEAR(b.minY(), 0, 1e-9);
    EXPECT_NEAR(b.maxY(), 50, 1e-9);
}

TEST(PontilMark, FitsTheCentredSquareOfATallRectangle) {
    const Rect b = PontilMark::path({10, 0, 20, 60}).bounds();
    EXPECT_NEAR(b.minY(), 20, 1e-9);
    EXPECT_NEAR(b.maxY(), 40, 1e-9);
    EXPECT_NEAR(b.midX(), 20, 1e-9);  // centred on the centre line
}

TEST(PontilMark, EmptyRectangleCollapsesToItsCentre) {
    for (const Rect& r : {Rect{40, 30, 0, 0}, Rect{40, 30, 0, 16}, Rect{40, 30, 12, -1}}) {
        const Point centre{r.midX(), r.midY()};
        for (const Point& p : points(PontilMark::path(r))) EXPECT_EQ(p, centre);
    }
}

TEST(PontilMark, IsTwoClosedBladesRightThenLeft) {
    const VectorPath path = PontilMark::path({0, 0, 1, 1});
    ASSERT_EQ(path.subpathCount(), 2);
    EXPECT_EQ(path.elements().back().kind, VectorPath::Kind::close);
    // Split at the second move: the right blade lies right of the gap, the
    // left one left of it, so they cannot overlap.
    bool right = true;
    bool first = true;
    for (const auto& e : path.elements()) {
        if (e.kind == VectorPath::Kind::move && !first) right = false;
        first = false;
        if (e.kind == VectorPath::Kind::close) continue;
        const int n = e.kind == VectorPath::Kind::cubic ? 3 : 1;
        for (int i = 0; i < n; ++i) {
            if (right) {
                EXPECT_GE(e.points[i].x, 0.52783 - 1e-12);
            } else {
                EXPECT_LE(e.points[i].x, 0.47217 + 1e-12);
            }
        }
    }
}

TEST(PontilMark, ArrowsCrossTheGapBetweenTwoThirdsAndThreeQuartersOfTheHeight) {
    // Points that leave the blades' straight inner edges belong to the arrows.
    double top = 1, bottom = 0, rightTip = 0.5, leftTip = 0.5;
    for (const Point& p : points(PontilMark::path({0, 0, 1, 1}))) {
        if (p.y <= 0.5 || p.y >= 0.78) continue;
        if (p.x == 0.52783 || p.x == 0.47217) continue;
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
        rightTip = std::max(rightTip, p.x);
        leftTip = std::min(leftTip, p.x);
    }
    EXPECT_DOUBLE_EQ(top, 0.58816);
    EXPECT_DOUBLE_EQ(bottom, 0.77102);
    EXPECT_DOUBLE_EQ(rightTip, 0.68372);
    EXPECT_DOUBLE_EQ(leftTip, 0.31901);
    // Near point symmetry about (0.5, 0.68).
    EXPECT_NEAR(rightTip + leftTip, 1.0, 0.003);
    EXPECT_NEAR(top + bottom, 1.36, 0.003);
}

TEST(PontilMark, StatusImageSquareKeepsTheMarkInsideTenPoints) {
    const Rect image{0, 0, PontilMark::menuBarWidth, PontilMark::menuBarHeight};
    const Rect square = PontilMark::menuBarSquare(image);
    EXPECT_EQ(square, (Rect{-3, 0, 16, 16}));
    const Rect b = PontilMark::path(square).bounds();
    EXPECT_NEAR(b.minX(), 0.352, 0.0005);
    EXPECT_NEAR(b.maxX(), 9.648, 0.0005);
    EXPECT_NEAR(b.minY(), 0, 1e-9);
    EXPECT_NEAR(b.maxY(), 16, 1e-9);
    // Centred on a destination that is not at the origin.
    EXPECT_EQ(PontilMark::menuBarSquare({100, 4, 10, 16}), (Rect{97, 4, 16, 16}));
}

TEST(PontilMark, GradientRunsFromTheLowerLeftCornerUpTheLeftBlade) {
    const LinearGradient& g = PontilMark::gradient();
    ASSERT_EQ(g.stops.size(), 2u);
    EXPECT_EQ(g.stops[0], (LinearGradient::Stop{Rgba::fromHex(0x00AFFF), 0}));
    EXPECT_EQ(g.stops[1], (LinearGradient::Stop{Rgba::fromHex(0x00EAFF), 1}));
    EXPECT_EQ(g.start, (Point{0.20951, 1.0}));
    EXPECT_EQ(g.end, (Point{0.47217, 0.00006}));
    // Both points are points of the outline in a unit square.
    const auto pts = points(PontilMark::path({0, 0, 1, 1}));
    EXPECT_NE(std::find(pts.begin(), pts.end(), g.start), pts.end());
    EXPECT_NE(std::find(pts.begin(), pts.end(), g.end), pts.end());
    EXPECT_EQ(&PontilMark::gradient(), &g);  // made once
}

TEST(PontilMark, TileIsGoldFromTopCentreToBottomCentre) {
    const LinearGradient& t = PontilMark::tile();
    ASSERT_EQ(t.stops.size(), 2u);
    EXPECT_EQ(t.stops[0].color, (Rgba{246, 193, 1, 1}));
    EXPECT_EQ(t.stops[1].color, (Rgba{187, 140, 1, 1}));
    EXPECT_EQ(t.start, (Point{0.5, 0}));
    EXPECT_EQ(t.end, (Point{0.5, 1}));
}

TEST(AppGlyph, ProportionsFollowItsSide) {
    struct Case {
        double size, radius, markSide, inset;
    };
    const Case cases[] = {{22, 5.72, 14.52, 3.74}, {52, 13.52, 34.32, 8.84}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(AppGlyph::cornerRadius(c.size), c.radius, 1e-9);
        const Rect f = AppGlyph::markFrame(c.size);
        EXPECT_NEAR(f.width, c.markSide, 1e-9);
        EXPECT_NEAR(f.height, c.markSide, 1e-9);
        EXPECT_NEAR(f.x, c.inset, 1e-9);
        EXPECT_NEAR(c.size - f.maxX(), c.inset, 1e-9);  // the same tile on every side
    }
}

}  // namespace
}  // namespace pontil

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Pontil/ui/VectorPath.h"

namespace pontil {
namespace {

void expectRectNear(const Rect& a, const Rect& b, double tolerance = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.width, b.width, tolerance);
    EXPECT_NEAR(a.height, b.height, tolerance);
}

TEST(VectorPath, BoundsFollowTheCurveNotItsControlPoints) {
    VectorPath p;
    p.moveTo({0, 0});
    p.cubicTo({0, 10}, {10, 10}, {10, 0});  // bulges to y = 7.5
    expectRectNear(p.bounds(), {0, 0, 10, 7.5});

    VectorPath s;  // an S curve that overshoots both ends sideways
    s.moveTo({0, 0});
    s.cubicTo({10, 0}, {-10, 10}, {0, 10});
    const Rect b = s.bounds();
    EXPECT_GT(b.maxX(), 0.5);
    EXPECT_LT(b.minX(), -0.5);
    EXPECT_LT(b.maxX(), 10);  // far inside the control points
}

TEST(VectorPath, EmptyPathHasEmptyBounds) {
    EXPECT_EQ(VectorPath().bounds(), Rect{});
    EXPECT_TRUE(VectorPath().isEmpty());
}

TEST(VectorPath, TransformScalesThenOffsetsEveryPoint) {
    VectorPath p;
    p.moveTo({1, 2});
    p.cubicTo({3, 4}, {5, 6}, {7, 8});
    p.close();
    const VectorPath t = p.transformed(2, {10, 20});
    ASSERT_EQ(t.elements().size(), 3u);
    EXPECT_EQ(t.elements()[0].points[0], (Point{12, 24}));
    EXPECT_EQ(t.elements()[1].points[1], (Point{20, 32}));
    EXPECT_EQ(t.elements()[1].end(), (Point{24, 36}));
    EXPECT_EQ(t.elements()[2].kind, VectorPath::Kind::close);
    EXPECT_EQ(t.subpathCount(), 1);
}

TEST(ContinuousRoundedRect, StaysExactlyWithinItsRectangle) {
    struct Case {
        Rect rect;
        double radius;
    };
    const Case cases[] = {
        {{10, 20, 200, 100}, 14},  // continuous corners
        {{0, 0, 22, 22}, 5.72},    // the 22-point app glyph
        {{0, 0, 96, 26}, 13},      // a chip: half its height is a capsule
        {{0, 0, 40, 30}, 1000},    // more than fits
        {{5, 5, 40, 30}, 0},       // square corners
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        const VectorPath path = VectorPath::continuousRoundedRect(c.rect, c.radius);
        EXPECT_EQ(path.subpathCount(), 1);
        EXPECT_EQ(path.elements().back().kind, VectorPath::Kind::close);
        expectRectNear(path.bounds(), c.rect, 1e-9);
    }
}

TEST(ContinuousRoundedRect, CornerRoundsAwayFromTheRectangleCorner) {
    const VectorPath path = VectorPath::continuousRoundedRect({0, 0, 100, 100}, 20);
    // The corner point itself is outside the shape: every point near the
    // top-left corner keeps its distance.
    for (const auto& e : path.elements()) {
        if (e.kind == VectorPath::Kind::close) continue;
        EXPECT_GT(std::hypot(e.end().x, e.end().y), 5.0);
    }
    // The top edge starts 1.5287 radii in from the corner.
    EXPECT_NEAR(path.elements()[0].points[0].x, 1.52866483 * 20, 1e-9);
}

TEST(ContinuousRoundedRect, OddRadiiAndSizesDoNotEscapeTheRectangle) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double radius : {-5.0, nan, inf}) {
        const VectorPath path = VectorPath::continuousRoundedRect({0, 0, 30, 20}, radius);
        expectRectNear(path.bounds(), {0, 0, 30, 20});
    }
    // A rectangle of no size collapses to its corner.
    expectRectNear(VectorPath::continuousRoundedRect({7, 8, 0, 0}, 14).bounds(), {7, 8, 0, 0});
    expectRectNear(VectorPath::continuousRoundedRect({7, 8, -4, 10}, 3).bounds(), {7, 8, 0, 10});
}

}  // namespace
}  // namespace pontil

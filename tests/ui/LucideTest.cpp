#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <unordered_set>

#include "Pontil/ui/Lucide.h"

namespace pontil {
namespace {

TEST(Lucide, AllCasesAreTheSeventyNineNamesInAlphabeticalOrder) {
    const auto& all = Lucide::allCases();
    ASSERT_EQ(all.size(), 79u);
    EXPECT_EQ(all.front(), Lucide::arrowDownToLine);
    EXPECT_EQ(all.back(), Lucide::zap);
    EXPECT_EQ(Lucide(Lucide::pause).index(), 54);
    for (int i = 0; i < 79; ++i) {
        EXPECT_EQ(all[i].index(), i);
        if (i > 0) {
            EXPECT_LT(all[i - 1].rawValue(), all[i].rawValue()) << i;
        }
    }
}

TEST(Lucide, NamesAreTheLucideNames) {
    struct Case {
        Lucide icon;
        std::string_view name;
    };
    const Case cases[] = {
        {Lucide::arrowDownToLine, "arrow-down-to-line"},
        {Lucide::gamepad2, "gamepad-2"},
        {Lucide::volumeX, "volume-x"},
        {Lucide::x, "x"},
        {Lucide::delete_, "delete"},
        {Lucide::mousePointer2, "mouse-pointer-2"},
        {Lucide::maximize2, "maximize-2"},
        {Lucide::squarePen, "square-pen"},
        {Lucide::tablet, "tablet"},
        {Lucide::zap, "zap"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.icon.rawValue(), c.name);
}

TEST(Lucide, FromRawValueMatchesExactNamesOnly) {
    EXPECT_EQ(Lucide::fromRawValue("arrow-left"), Lucide::arrowLeft);
    for (std::string_view bad : {"Arrow-left", "arrowLeft", " arrow-left", "arrow-left ", "",
                                 "arrow", "arrow-left-", "zap\n", "zzz", "a"}) {
        EXPECT_EQ(Lucide::fromRawValue(bad), std::nullopt) << '"' << bad << '"';
    }
    for (Lucide icon : Lucide::allCases()) EXPECT_EQ(Lucide::fromRawValue(icon.rawValue()), icon);
}

TEST(Lucide, FromIndexCoversExactlyTheCases) {
    EXPECT_EQ(Lucide::fromIndex(0), Lucide::arrowDownToLine);
    EXPECT_EQ(Lucide::fromIndex(78), Lucide::zap);
    EXPECT_EQ(Lucide::fromIndex(-1), std::nullopt);
    EXPECT_EQ(Lucide::fromIndex(79), std::nullopt);
}

TEST(Lucide, EqualityAndHashingFollowTheName) {
    std::unordered_set<Lucide> set(Lucide::allCases().begin(), Lucide::allCases().end());
    EXPECT_EQ(set.size(), 79u);
    EXPECT_EQ(std::hash<Lucide>()(Lucide::bell), std::hash<std::string_view>()("bell"));
}

TEST(Lucide, ExactlyFiveIconsAreSolid) {
    std::set<std::string_view> solid;
    for (Lucide icon : Lucide::allCases())
        if (icon.isSolid()) solid.insert(icon.rawValue());
    EXPECT_EQ(solid,
              (std::set<std::string_view>{"pause", "play", "skip-back", "skip-forward", "zap"}));
    EXPECT_FALSE(Lucide(Lucide::circlePause).isSolid());
    EXPECT_FALSE(Lucide(Lucide::circle).isSolid());
}

TEST(Lucide, LineWidthFollowsTheWeight) {
    struct Case {
        int weight;
        double width;
    };
    const Case cases[] = {
        {FontWeight::thin, 1.5},
        {FontWeight::ultraLight, 1.5},
        {FontWeight::light, 1.5},
        {FontWeight::regular, 2.0},
        {FontWeight::medium, 2.15},
        {FontWeight::semibold, 2.3},
        {FontWeight::bold, 2.6},
        {FontWeight::heavy, 2.6},
        {FontWeight::black, 2.6},
        // Custom weights that match none of the named ones draw like regular.
        {450, 2.0},
        {0, 2.0},
        {-400, 2.0},
        {1000, 2.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(Lucide::lineWidth(c.weight), c.width) << c.weight;
}

TEST(LucideOutline, EveryIconIsARoundedOutlineInsideTheGrid) {
    for (Lucide icon : Lucide::allCases()) {
        SCOPED_TRACE(std::string(icon.rawValue()));
        const VectorPath path = icon.path();
        ASSERT_FALSE(path.isEmpty());
        EXPECT_EQ(path.elements().front().kind, VectorPath::Kind::move);
        const Rect b = path.bounds();
        EXPECT_GE(b.minX(), 0);
        EXPECT_GE(b.minY(), 0);
        EXPECT_LE(b.maxX(), 24);
        EXPECT_LE(b.maxY(), 24);
        for (const VectorPath::Element& e : path.elements()) {
            const int used = e.kind == VectorPath::Kind::cubic   ? 3
                             : e.kind == VectorPath::Kind::close ? 0
                                                                 : 1;
            for (int i = 0; i < used; ++i) {
                for (double v : {e.points[i].x, e.points[i].y}) {
                    // Rounded to three decimal places.
                    EXPECT_NEAR(v * 1000, std::round(v * 1000), 1e-6) << v;
                }
            }
        }
    }
}

TEST(LucideOutline, PathIsBuiltAfreshOnEveryCall) {
    VectorPath first = Lucide(Lucide::bell).path();
    const VectorPath second = Lucide(Lucide::bell).path();
    first.close();
    EXPECT_EQ(Lucide(Lucide::bell).path().elements(), second.elements());
    EXPECT_NE(first.elements().size(), second.elements().size());
}

TEST(LucideOutline, CircleIsFourQuarterArcsFromItsLeftmostPoint) {
    // circle: cx 12, cy 12, r 10. Control points sit 0.5523 r from the ends.
    using K = VectorPath::Kind;
    const std::vector<VectorPath::Element> expected = {
        {K::move, {{{2, 12}}}},
        {K::cubic, {{{2, 17.523}, {6.477, 22}, {12, 22}}}},    // through the bottom
        {K::cubic, {{{17.523, 22}, {22, 17.523}, {22, 12}}}},  // the right
        {K::cubic, {{{22, 6.477}, {17.523, 2}, {12, 2}}}},     // the top
        {K::cubic, {{{6.477, 2}, {2, 6.477}, {2, 12}}}},       // back to the start
        {K::close, {}},
    };
    EXPECT_EQ(Lucide(Lucide::circle).path().elements(), expected);
}

TEST(LucideOutline, RoundedRectangleStartsAtTheTopLeftCornerEndAndRunsClockwise) {
    // clipboard's first element: x 8, y 2, width 8, height 4, rx 1.
    const VectorPath path = Lucide(Lucide::clipboard).path();
    const auto& e = path.elements();
    using K = VectorPath::Kind;
    ASSERT_GE(e.size(), 10u);
    EXPECT_EQ(e[0], (VectorPath::Element{K::move, {{{9, 2}}}}));
    EXPECT_EQ(e[1], (VectorPath::Element{K::line, {{{15, 2}}}}));  // along the top first
    EXPECT_EQ(e[2], (VectorPath::Element{K::cubic, {{{15.552, 2}, {16, 2.448}, {16, 3}}}}));
    EXPECT_EQ(e[3], (VectorPath::Element{K::line, {{{16, 5}}}}));
    EXPECT_EQ(e[8].kind, K::cubic);
    EXPECT_EQ(e[8].end(), (Point{9, 2}));
    EXPECT_EQ(e[9].kind, K::close);
}

// The cubic whose end is nearest to `near`, after the element before it.
struct Segment {
    Point start;
    VectorPath::Element cubic;
};
std::vector<Segment> cubics(const VectorPath& path) {
    std::vector<Segment> out;
    Point current{};
    for (const auto& e : path.elements()) {
        if (e.kind == VectorPath::Kind::cubic) out.push_back({current, e});
        if (e.kind != VectorPath::Kind::close) current = e.end();
    }
    return out;
}

TEST(LucideOutline, GamepadQuadraticIsRaisedToAnEquivalentCubic) {
    // A cubic made from a quadratic has no third-order term:
    // -P0 + 3 C1 - 3 C2 + P3 = 0. The drawing's one quadratic runs from
    // (21.315, 8.742) to about (21.298, 8.591).
    int found = 0;
    for (const Segment& s : cubics(Lucide(Lucide::gamepad2).path())) {
        if (std::abs(s.start.x - 21.315) > 1e-3 || std::abs(s.start.y - 8.742) > 1e-3) continue;
        const auto& p = s.cubic.points;
        EXPECT_NEAR(-s.start.x + 3 * p[0].x - 3 * p[1].x + p[2].x, 0, 0.012);
        EXPECT_NEAR(-s.start.y + 3 * p[0].y - 3 * p[1].y + p[2].y, 0, 0.012);
        EXPECT_NEAR(p[2].x, 21.298, 1e-9);
        EXPECT_NEAR(p[2].y, 8.591, 1e-9);
        ++found;
    }
    EXPECT_EQ(found, 1);
}

TEST(LucideOutline, SquarePenArcWithTooSmallARadiusIsScaledUpToASemicircle) {
    // "a1 1 0 0 1 3 3" from (18.375, 2.625): a radius of 1 cannot span the
    // chord, so it grows to half the chord (2.1213) and the arc is a half
    // circle round (19.875, 4.125), drawn as two quarter arcs.
    const Point centre{19.875, 4.125};
    const double radius = std::sqrt(18.0) / 2;
    std::vector<Segment> arc;
    for (const Segment& s : cubics(Lucide(Lucide::squarePen).path())) {
        const double d = std::hypot(s.cubic.end().x - centre.x, s.cubic.end().y - centre.y);
        const double d0 = std::hypot(s.start.x - centre.x, s.start.y - centre.y);
        if (std::abs(d - radius) < 0.01 && std::abs(d0 - radius) < 0.01) arc.push_back(s);
    }
    ASSERT_EQ(arc.size(), 2u);
    EXPECT_EQ(arc[0].start, (Point{18.375, 2.625}));
    EXPECT_EQ(arc[1].cubic.end(), (Point{21.375, 5.625}));
    for (const Segment& s : arc) {
        // The curve's midpoint lies on the circle too.
        const auto& p = s.cubic.points;
        const double mx = (s.start.x + 3 * p[0].x + 3 * p[1].x + p[2].x) / 8;
        const double my = (s.start.y + 3 * p[0].y + 3 * p[1].y + p[2].y) / 8;
        EXPECT_NEAR(std::hypot(mx - centre.x, my - centre.y), radius, 0.005);
    }
}

}  // namespace
}  // namespace pontil

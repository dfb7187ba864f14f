#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Pontil/ui/FlowRow.h"

namespace pontil {
namespace {

using Size = FlowRow::Size;
using Indices = std::vector<size_t>;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::vector<Size> chips(int n, double width = 40, double height = 20) {
    return std::vector<Size>(size_t(n), Size{width, height});
}

// Line breaking and the size it gives, with spacing 6 between items and 10
// between lines.
TEST(FlowRow, BreaksLinesAndSizesToTheWidestLine) {
    struct Case {
        const char* what;
        std::vector<Size> items;
        std::optional<double> width;
        std::vector<Indices> lines;
        Size size;
    };
    const Case cases[] = {
        {"three fit exactly", chips(3), 132, {{0, 1, 2}}, {132, 20}},
        {"one point short", chips(3), 131, {{0, 1}, {2}}, {86, 50}},
        {"roomy width reports the line, not the proposal", chips(2), 500, {{0, 1}}, {86, 20}},
        {"oversized item stands alone",
         {{30, 10}, {200, 10}, {30, 10}},
         100,
         {{0}, {1}, {2}},
         {200, 50}},
        {"oversized item first on a line", {{200, 10}, {30, 10}}, 100, {{0}, {1}}, {200, 30}},
        {"unspecified width: one line", chips(5), std::nullopt, {{0, 1, 2, 3, 4}}, {224, 20}},
        {"no items", {}, 100, {}, {0, 0}},
        {"no items, unspecified width", {}, std::nullopt, {}, {0, 0}},
        {"zero width still takes one item a line", chips(2), 0, {{0}, {1}}, {40, 50}},
        {"mixed heights: lines as tall as their tallest",
         {{40, 10}, {40, 20}, {40, 5}},
         90,
         {{0, 1}, {2}},
         {86, 35}},
    };
    const FlowRow flow(6, 10);
    for (const Case& c : cases) {
        const auto lines =
            flow.lines(c.items, c.width.value_or(std::numeric_limits<double>::infinity()));
        std::vector<Indices> got;
        for (const auto& line : lines) got.push_back(line.indices);
        EXPECT_EQ(got, c.lines) << c.what;
        EXPECT_EQ(flow.sizeThatFits(c.items, c.width), c.size) << c.what;
    }
}

TEST(FlowRow, ValuesThatAreNotNumbersBreakTheLine) {
    const FlowRow flow(6, 10);
    // A width that is not a number fits nothing after the first item.
    auto lines = flow.lines(chips(3), nan);
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) EXPECT_EQ(line.width, 40);
    // An item that is not a number stands on a line of its own: neither the
    // comparison that would add it nor the one after it can succeed.
    lines = flow.lines({{40, 20}, {nan, 20}, {40, 20}, {40, 20}}, 200);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].indices, (Indices{0}));
    EXPECT_EQ(lines[1].indices, (Indices{1}));
    EXPECT_TRUE(std::isnan(lines[1].width));
    EXPECT_EQ(lines[2].indices, (Indices{2, 3}));
    EXPECT_EQ(lines[2].width, 86);
}

TEST(FlowRow, PlacesLinesFromTheLeftEdgeAndCentresItemsInTheirLine) {
    const FlowRow flow(6, 10);
    const std::vector<Size> items = {{40, 10}, {40, 20}, {50, 8}};
    // In a 100-wide bounds at (5, 7): the first two share a 20-high line,
    // the third opens the next line 10 below it.
    const auto frames = flow.place(items, {5, 7, 100, 300});
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], (Rect{5, 12, 40, 10}));  // 5 below the line's top
    EXPECT_EQ(frames[1], (Rect{51, 7, 40, 20}));
    EXPECT_EQ(frames[2], (Rect{5, 37, 50, 8}));
    // The bounds' width breaks the lines, whatever size was proposed.
    const auto wide = flow.place(items, {0, 0, 200, 20});
    EXPECT_EQ(wide[2], (Rect{92, 6, 50, 8}));
    EXPECT_TRUE(flow.place({}, {0, 0, 100, 100}).empty());
}

}  // namespace
}  // namespace pontil

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "PontilWidget/WidgetPlace.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

using Corner = WidgetPlace::Corner;
constexpr auto kSmall = WidgetFamily::small;
constexpr auto kMedium = WidgetFamily::medium;

// A 1280 x 800 screen under a 40-pixel panel, and a second screen to its
// right that reaches lower.
const WidgetBox kLeft{0, 40, 1280, 760};
const WidgetBox kRight{1280, 0, 1920, 1080};

bool overlap(const WidgetBox& a, const WidgetBox& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}
bool inside(const WidgetBox& box, const WidgetBox& area) {
    return box.x >= area.x && box.y >= area.y && box.x + box.width <= area.x + area.width &&
           box.y + box.height <= area.y + area.height;
}

TEST(WidgetPlace, TheTwoFamiliesStartSideBySideInTheMiddleOfThePrimaryScreen) {
    const std::vector<WidgetBox> areas{kRight, kLeft};
    const WidgetBox small = WidgetPlace::restore(kSmall, std::nullopt, areas);
    const WidgetBox medium = WidgetPlace::restore(kMedium, std::nullopt, areas);
    EXPECT_EQ(small, (WidgetBox{1280 + (1920 - 550) / 2, (1080 - 170) / 2, 170, 170}));
    EXPECT_EQ(medium, (WidgetBox{small.x + 170 + 16, small.y, 364, 170}));
    // A screen narrower than the row: each still whole on it.
    const WidgetBox narrow{0, 0, 400, 300};
    for (auto family : {kSmall, kMedium})
        EXPECT_TRUE(inside(WidgetPlace::restore(family, std::nullopt, {narrow}), narrow));
    EXPECT_FALSE(overlap(small, medium));
}

TEST(WidgetPlace, AStoredPlaceIsKeptOnAScreenThatExistsNow) {
    const std::vector<WidgetBox> both{kLeft, kRight};
    struct Case {
        const char* what;
        WidgetFamily family;
        Corner stored;
        std::vector<WidgetBox> areas;
        Corner expected;
    } cases[] = {
        {"whole on the first screen", kMedium, {100, 500}, both, {100, 500}},
        {"whole on the second screen", kSmall, {3000, 900}, both, {3000, 900}},
        {"under the panel", kSmall, {200, 10}, both, {200, 40}},
        {"off the bottom right", kMedium, {1200, 780}, {kLeft}, {1280 - 364, 800 - 170}},
        {"off the top left", kSmall, {-50, -90}, both, {0, 40}},
        {"mostly on the second screen", kSmall, {1200, 700}, both, {1280, 700}},
        {"mostly on the first screen", kSmall, {1150, 100}, both, {1110, 100}},
        {"the second screen gone", kSmall, {3000, 900}, {kLeft}, {1280 - 170, 800 - 170}},
        {"far above both", kSmall, {1500, -5000}, both, {1500, 0}},
        {"larger than the screen", kMedium, {50, 50}, {{10, 20, 300, 100}}, {10, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const WidgetBox got = WidgetPlace::restore(c.family, c.stored, c.areas);
        EXPECT_EQ(got.x, c.expected.x);
        EXPECT_EQ(got.y, c.expected.y);
        EXPECT_EQ(got.width, BatteryWidgetLayout::width(c.family));
        EXPECT_EQ(got.height, BatteryWidgetLayout::kHeight);
    }
}

// A family placed for the first time while the other family's widget has
// a kept place: its default spot must not cover that widget. On kLeft the
// default row is small at (365, 335) and medium at (551, 335).
TEST(WidgetPlace, AFirstPlaceStandsClearOfTheOtherFamilysKeptPlace) {
    const WidgetBox shallow{0, 0, 800, 300};
    const WidgetBox tiny{0, 0, 400, 300};
    struct Case {
        const char* what;
        WidgetFamily family;
        std::optional<Corner> stored;
        Corner other;
        std::vector<WidgetBox> areas;
        Corner expected;
    };
    const std::vector<Case> cases{
        {"medium right of a kept small", kMedium, {}, {600, 300}, {kLeft}, {786, 300}},
        {"small left of a kept medium", kSmall, {}, {400, 300}, {kLeft}, {214, 300}},
        {"below when the side is off the screen", kMedium, {}, {900, 300}, {kLeft}, {900, 486}},
        {"below for the small one too", kSmall, {}, {100, 335}, {kLeft}, {100, 521}},
        {"above when below is off the screen", kMedium, {}, {900, 500}, {kLeft}, {900, 314}},
        {"the far side of the other, brought back on a shallow screen",
         kMedium,
         {},
         {400, 500},
         {shallow},
         {20, 130}},
        {"the default where it covers nothing", kMedium, {}, {1000, 600}, {kLeft}, {551, 335}},
        {"the default when the other is on another screen",
         kMedium,
         {},
         {2000, 500},
         {kLeft, kRight},
         {551, 335}},
        {"the default when nothing else fits", kSmall, {}, {0, 0}, {tiny}, {0, 65}},
        {"a kept place of its own stays, covering or not",
         kMedium,
         Corner{600, 300},
         {600, 300},
         {kLeft},
         {600, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const WidgetBox got = WidgetPlace::restore(c.family, c.stored, c.areas, c.other);
        EXPECT_EQ(got.x, c.expected.x);
        EXPECT_EQ(got.y, c.expected.y);
        EXPECT_EQ(got.width, BatteryWidgetLayout::width(c.family));
        EXPECT_EQ(got.height, BatteryWidgetLayout::kHeight);
    }
}

class WidgetPlaceFile : public testing::Test {
  protected:
    std::filesystem::path file() const { return folder.path() / "Pontil" / "widget.json"; }
    void write(const std::string& text) {
        std::filesystem::create_directories(file().parent_path());
        std::ofstream(file()) << text;
    }
    test::TempFolder folder;
};

TEST_F(WidgetPlaceFile, EachFamilyKeepsItsOwnPlace) {
    EXPECT_EQ(WidgetPlace::load(file(), kSmall), std::nullopt);
    ASSERT_TRUE(WidgetPlace::save(file(), kSmall, {-300, 40}));
    ASSERT_TRUE(WidgetPlace::save(file(), kMedium, {900, 650}));
    EXPECT_EQ(WidgetPlace::load(file(), kSmall), (Corner{-300, 40}));
    EXPECT_EQ(WidgetPlace::load(file(), kMedium), (Corner{900, 650}));
    ASSERT_TRUE(WidgetPlace::save(file(), kSmall, {10, 20}));
    EXPECT_EQ(WidgetPlace::load(file(), kSmall), (Corner{10, 20}));
    EXPECT_EQ(WidgetPlace::load(file(), kMedium), (Corner{900, 650}));
}

// The other family's widget runs as a program of its own and writes the
// same file: a save here must not put back what this one read earlier.
TEST_F(WidgetPlaceFile, ASaveKeepsWhatTheOtherFamilysProgramWroteMeanwhile) {
    ASSERT_TRUE(WidgetPlace::save(file(), kSmall, {1, 2}));
    ASSERT_EQ(WidgetPlace::load(file(), kSmall), (Corner{1, 2}));
    write(R"({"smallPlace": {"x": 1, "y": 2}, "mediumPlace": {"x": 300, "y": 400}})");
    ASSERT_TRUE(WidgetPlace::save(file(), kSmall, {5, 6}));
    EXPECT_EQ(WidgetPlace::load(file(), kMedium), (Corner{300, 400}));
    EXPECT_EQ(WidgetPlace::load(file(), kSmall), (Corner{5, 6}));
}

TEST_F(WidgetPlaceFile, ADamagedPlaceCountsAsNone) {
    for (const char* text : {
             R"({"smallPlace": {"x": 10}})",
             R"({"smallPlace": {"x": "10", "y": 20}})",
             R"({"smallPlace": {"x": 10.5, "y": 20}})",
             R"({"smallPlace": {"x": 10, "y": 99999999999}})",
             R"({"smallPlace": [10, 20]})",
             R"({"smallPlace": {"x": 10, "y": 20})",
             "",
         }) {
        SCOPED_TRACE(text);
        write(text);
        EXPECT_EQ(WidgetPlace::load(file(), kSmall), std::nullopt);
    }
    // And a save replaces it.
    ASSERT_TRUE(WidgetPlace::save(file(), kSmall, {7, 8}));
    EXPECT_EQ(WidgetPlace::load(file(), kSmall), (Corner{7, 8}));
}

// widget.json a dotfiles link through a hop: in a folder of the user's the
// place is written through to the user's file; in another user's folder,
// re-pointed at the user's notes after the place was read, nothing is
// written there or set aside, and the save says it failed.
TEST_F(WidgetPlaceFile, APlaceIsWrittenOnlyThroughAWayThatIsTheUsers) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to play another user";
    namespace fs = std::filesystem;
    constexpr uid_t kOther = 4244;
    for (const bool theirs : {false, true}) {
        SCOPED_TRACE(theirs ? "a hop in another user's folder" : "a hop in the user's folder");
        test::TempFolder home;
        const fs::path hops = home.path() / "hops", dotfiles = home.path() / "dot/widget.json";
        const fs::path notes = home.path() / "notes.txt";
        const fs::path placeFile = home.path() / "config/Pontil/widget.json";
        fs::create_directories(hops);
        fs::create_directories(dotfiles.parent_path());
        fs::create_directories(placeFile.parent_path());
        ASSERT_EQ(::chmod(placeFile.parent_path().c_str(), 0700), 0);
        test::writeFile(dotfiles, R"({"smallPlace":{"x":1,"y":2}})");
        test::writeFile(notes, "the user's notes\n");
        fs::create_symlink(dotfiles, hops / "hop");
        fs::create_symlink(hops / "hop", placeFile);
        if (theirs) {
            ASSERT_EQ(::chown(hops.c_str(), kOther, kOther), 0);
            ASSERT_EQ(::lchown((hops / "hop").c_str(), kOther, kOther), 0);
        }
        EXPECT_EQ(WidgetPlace::load(placeFile, kSmall),
                  theirs ? std::nullopt : std::optional(Corner{1, 2}));
        if (theirs) {
            fs::remove(hops / "hop");
            fs::create_symlink(notes, hops / "hop");
        }
        EXPECT_EQ(WidgetPlace::save(placeFile, kSmall, {5, 6}), !theirs);
        EXPECT_EQ(test::readFile(notes), "the user's notes\n");
        EXPECT_FALSE(fs::exists(notes.string() + ".corrupt"));
        EXPECT_EQ(test::readFile(dotfiles), theirs ? R"({"smallPlace":{"x":1,"y":2}})"
                                                   : "{\"smallPlace\":{\"x\":5,\"y\":6}}\n");
        EXPECT_TRUE(fs::is_symlink(placeFile));
    }
}

}  // namespace
}  // namespace pontil

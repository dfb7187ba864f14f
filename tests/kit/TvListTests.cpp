#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PontilKit/tv/TvList.h"
#include "tests/kit/TvPrinters.h"

namespace pontil {
namespace tv_list_tests {
namespace {

TvRenderer tv(const std::string& id, const std::string& name) {
    return TvRenderer{id, name, "http://10.0.0.9:1/" + id};
}

std::vector<std::string> names(const std::vector<TvRenderer>& tvs) {
    std::vector<std::string> out;
    for (const auto& t : tvs) out.push_back(t.name);
    return out;
}

struct ListCase {
    const char* name;
    int misses;
    std::vector<std::vector<TvRenderer>> searches;
    // The names shown after each search.
    std::vector<std::vector<std::string>> shown;
};

TEST(TvList, KeepsTvsUntilMissedEnoughSearchesInARow) {
    const auto a = tv("a", "A"), b = tv("b", "B");
    const ListCase cases[] = {
        {"missed once stays, missed twice goes, found again returns",
         2,
         {{a, b}, {a}, {a}, {a, b}},
         {{"A", "B"}, {"A", "B"}, {"A"}, {"A", "B"}}},
        {"finding a TV again resets its count",
         2,
         {{a}, {}, {a}, {}, {}},
         {{"A"}, {"A"}, {"A"}, {"A"}, {}}},
        {"an empty search drops only the TVs already missed",
         2,
         {{a, b}, {a}, {}},
         {{"A", "B"}, {"A", "B"}, {"A"}}},
        {"three misses allowed", 3, {{a}, {}, {}, {}}, {{"A"}, {"A"}, {"A"}, {}}},
        {"one miss drops", 1, {{a, b}, {a}, {b}}, {{"A", "B"}, {"A"}, {"B"}}},
        {"zero behaves as one", 0, {{a, b}, {b}}, {{"A", "B"}, {"B"}}},
        {"a TV found again shows its new name",
         2,
         {{a}, {tv("a", "Renamed")}},
         {{"A"}, {"Renamed"}}},
        {"names sort ignoring case",
         2,
         {{tv("g", "gamma"), tv("a", "alpha"), tv("b", "Beta")}},
         {{"alpha", "Beta", "gamma"}}},
        {"one entry per id within a search, the later wins",
         2,
         {{a, tv("a", "Later")}},
         {{"Later"}}},
    };
    for (const auto& c : cases) {
        TvList list(c.misses);
        ASSERT_EQ(c.searches.size(), c.shown.size()) << c.name;
        for (size_t i = 0; i < c.searches.size(); ++i) {
            auto shown = list.update(c.searches[i]);
            EXPECT_EQ(names(shown), c.shown[i]) << c.name << ", search " << i + 1;
            EXPECT_EQ(list.tvs(), shown) << c.name << ", search " << i + 1;
        }
    }
}

TEST(TvList, StartsEmptyAndShowsTheNewestFieldsOfEachTv) {
    TvList list(2);
    EXPECT_TRUE(list.tvs().empty());
    list.update({tv("a", "A")});
    const TvRenderer moved{"a", "A", "http://10.0.0.10:2/av", "http://10.0.0.10:2/rc"};
    list.update({});
    EXPECT_EQ(list.update({moved}), std::vector<TvRenderer>{moved});
    // Missed once after moving: still listed with the moved addresses.
    EXPECT_EQ(list.update({}), std::vector<TvRenderer>{moved});
}

}  // namespace
}  // namespace tv_list_tests
}  // namespace pontil

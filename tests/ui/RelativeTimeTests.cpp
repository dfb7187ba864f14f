// The shared relative-time text: the "just now" window and the wording and
// unit the formatter picks for an interval.
#include <gtest/gtest.h>

#include "Pontil/ui/RelativeTime.h"

namespace pontil {
namespace {

using std::chrono::seconds;

TEST(RelativeTime, JustNowCoversTheLast45SecondsAndTheFuture) {
    const RelativeTime::Date now{std::chrono::hours(24 * 365 * 50)};
    struct Case {
        seconds ago;
        bool justNow;
    } cases[] = {
        {seconds(0), true},    {seconds(44), true},         {seconds(45), false},
        {seconds(-1), true},   {seconds(-3600 * 48), true},  // any later date
        {seconds(600), false},
    };
    for (const Case& c : cases) {
        const std::string text = RelativeTime::text(now - c.ago, now);
        if (c.justNow) {
            EXPECT_EQ(text, "just now") << c.ago.count();
        } else {
            EXPECT_NE(text, "just now") << c.ago.count();
            EXPECT_EQ(text, RelativeTime::formatter().text(-double(c.ago.count())));
            EXPECT_FALSE(text.empty());
        }
    }
}

TEST(RelativeTime, OneSharedFormatter) {
    EXPECT_EQ(&RelativeTime::formatter(), &RelativeTime::formatter());
}

TEST(RelativeDateFormatter, LargestWholeUnitInTheShortStyle) {
    const RelativeDateFormatter english("en_US");
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {-45, "45 sec. ago"},         {-59.9, "59 sec. ago"},    {-60, "1 min. ago"},
        {-3599, "59 min. ago"},       {-3600, "1 hr. ago"},      {-86399, "23 hr. ago"},
        {-86400 * 2.5, "2 days ago"}, {-86400 * 7, "1 wk. ago"}, {-86400 * 45, "1 mo. ago"},
        {-86400 * 800, "2 yr. ago"},  {120, "in 2 min."},
    };
    for (const Case& c : cases) EXPECT_EQ(english.text(c.seconds), c.text) << c.seconds;
}

TEST(RelativeDateFormatter, FollowsItsLocale) {
    EXPECT_EQ(RelativeDateFormatter("de_DE").text(-120), "vor 2 Min.");
}

}  // namespace
}  // namespace pontil

// Message time labels by the time's relation to today, in a fixed locale,
// time zone and "now".
#include <gtest/gtest.h>

#include "Pontil/comms/MessageTime.h"

namespace pontil {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

// Saturday 12 December 2026, 10:00 in London (UTC in winter).
constexpr int64_t kNow = 1797069600000;

MessageTime labels(const char* locale, int64_t now = kNow, const char* zone = "Europe/London") {
    return MessageTime(
        {locale, zone, [now] { return system_clock::time_point(milliseconds(now)); }});
}

struct Case {
    const char* when;
    int64_t ms;
    const char* gbShort;
    const char* usShort;
    const char* gbDay;
    const char* usDay;
};

TEST(MessageTime, LabelsByDayInBritishAndAmericanEnglish) {
    // ICU writes a narrow no-break space before AM and PM.
    for (const Case& c : {
             Case{"today, 09:41", 1797068460000, "09:41", "9:41\u202FAM", "Today", "Today"},
             Case{"yesterday, late", 1797031800000, "Yesterday", "Yesterday", "Yesterday",
                  "Yesterday"},
             Case{"yesterday, midnight", 1796947200000, "Yesterday", "Yesterday", "Yesterday",
                  "Yesterday"},
             Case{"last week", 1796472000000, "5 Dec", "Dec 5", "Saturday, 5 December 2026",
                  "Saturday, December 5, 2026"},
             Case{"last year", 1766232000000, "20 Dec", "Dec 20", "Saturday, 20 December 2025",
                  "Saturday, December 20, 2025"},
         }) {
        EXPECT_EQ(labels("en_GB").shortLabel(c.ms), c.gbShort) << c.when;
        EXPECT_EQ(labels("en_US").shortLabel(c.ms), c.usShort) << c.when;
        EXPECT_EQ(labels("en_GB").day(c.ms), c.gbDay) << c.when;
        EXPECT_EQ(labels("en_US").day(c.ms), c.usDay) << c.when;
    }
}

TEST(MessageTime, DaysFollowTheLocalCalendarAcrossADaylightSavingChange) {
    // The clocks went forward at 01:00 GMT on 29 March 2026, so that day had
    // 23 hours. Now: 30 March, 00:10 summer time (29 March 23:10 UTC).
    const int64_t now = 1774825800000;
    struct Moment {
        const char* when;
        int64_t ms;
        const char* shortText;
        const char* dayText;
    };
    for (const Moment& m : {
             // 00:05 summer time, same UTC day as "now" yet today.
             Moment{"five minutes ago", 1774825500000, "00:05", "Today"},
             // 29 March 00:20 GMT: under 24 hours ago, and yesterday.
             Moment{"first minutes of the short day", 1774743600000, "Yesterday", "Yesterday"},
             // 28 March 23:50 GMT: under 24 hours and 20 minutes ago, yet two
             // local days back.
             Moment{"the evening before", 1774741800000, "28 Mar", "Saturday, 28 March 2026"},
         }) {
        EXPECT_EQ(labels("en_GB", now).shortLabel(m.ms), m.shortText) << m.when;
        EXPECT_EQ(labels("en_GB", now).day(m.ms), m.dayText) << m.when;
    }
}

TEST(MessageTime, TheTimeZoneDecidesTheDay) {
    // 23:30 UTC on 11 December is still yesterday in London, and already
    // today, 00:30, in Berlin.
    EXPECT_EQ(labels("en_GB", kNow, "Europe/Berlin").shortLabel(1797031800000), "00:30");
    EXPECT_EQ(labels("en_GB", kNow, "Europe/Berlin").day(1797031800000), "Today");
}

TEST(MessageTime, TheUsersOwnLabelsAreOneSharedCalendar) {
    EXPECT_EQ(&MessageTime::user(), &MessageTime::user());
    EXPECT_FALSE(MessageTime::user().shortLabel(0).empty());
}

}  // namespace
}  // namespace pontil

// The find card's span and detail line, and where "Open in Maps" leads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Pontil/services/FindCardLook.h"
#include "Pontil/ui/RelativeTime.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;
using Date = FindCardLook::Date;

TEST(FindCardLook, DetailAndSpanFollowAccuracyAndAge) {
    const Date now = Date(1'741'010'709'000ms);
    const int64_t nowMillis = 1'741'010'709'000;
    struct Case {
        const char* what;
        double accuracy;
        int64_t time;
        std::string detail;  // before the age, which follows " · "
        std::string age;     // "" for the relative wording
        double span;
    } cases[] = {
        {"no accuracy", 0, nowMillis, "Within 0 m", "just now", 400},
        {"rounds up", 66.6, nowMillis, "Within 67 m", "just now", 400},
        {"half away from zero", 12.5, nowMillis, "Within 13 m", "just now", 400},
        {"wide", 150, nowMillis, "Within 150 m", "just now", 900},
        {"no time, whatever its age", 20, 0, "Within 20 m", "just now", 400},
        {"44 s old", 20, nowMillis - 44'000, "Within 20 m", "just now", 400},
        {"45 s old", 20, nowMillis - 45'000, "Within 20 m", "", 400},
        {"dated in the future", 20, nowMillis + 3'600'000, "Within 20 m", "just now", 400},
        {"not a number", std::nan(""), nowMillis, "Accuracy unknown", "just now", 400},
        {"infinite", std::numeric_limits<double>::infinity(), nowMillis, "Accuracy unknown",
         "just now", 400},
        {"past 64 bits", 1e19, nowMillis, "Accuracy unknown", "just now", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PhoneLocation location{52.52, 13.405, c.accuracy, c.time};
        auto look = FindCardLook::of(location, now);
        std::string age = c.age.empty()
                              ? RelativeTime::text(Date(std::chrono::milliseconds(c.time)), now)
                              : c.age;
        EXPECT_EQ(look.detail, c.detail + " \u00b7 " + age);
        EXPECT_DOUBLE_EQ(look.spanMetres, c.span);
    }
    // The relative wording is not "just now" from 45 seconds on.
    EXPECT_NE(RelativeTime::text(Date(std::chrono::milliseconds(nowMillis - 45'000)), now),
              "just now");
}

TEST(FindCardLook, MapsGetsTheNamedPointOrTheMapPage) {
    PhoneLocation location{52.5200066, -13.404954, 10, 0};
    EXPECT_EQ(FindCardLook::geoUri(location, "Ada's Phone & Co"),
              "geo:52.5200066,-13.404954?q=52.5200066,-13.404954(Ada%27s%20Phone%20%26%20Co)");
    EXPECT_EQ(FindCardLook::mapPage(location),
              "https://www.openstreetmap.org/?mlat=52.5200066&mlon=-13.404954#map=17/52.5200066/"
              "-13.404954");
}

}  // namespace
}  // namespace pontil

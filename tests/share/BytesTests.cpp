#include <gtest/gtest.h>

#include "Pontil/share/Bytes.h"

namespace pontil {
namespace {

using std::chrono::seconds;

// The pinned forms: decimal units with one decimal, as the file manager
// writes sizes.
TEST(BytesTextCount, DecimalUnitsPinned) {
    struct Case {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},      {1, "1 byte"},         {999, "999 bytes"},
        {1000, "1.0 kB"},    {1234, "1.2 kB"},      {999'949, "999.9 kB"},
        {999'950, "1.0 MB"}, {1'500'000, "1.5 MB"}, {4'700'000'000, "4.7 GB"},
        {-5, "0 bytes"},
    };
    for (const auto& c : cases) EXPECT_EQ(Bytes::count(c.bytes), c.text) << c.bytes;
}

TEST(BytesTextDuration, HoursAndMinutesAtMostTwoUnits) {
    struct Case {
        int64_t seconds;
        const char* text;
    } cases[] = {
        {59, ""}, {60, "1m"}, {119, "1m"}, {3600, "1h"}, {3725, "1h 2m"}, {90'000, "25h"},
    };
    for (const auto& c : cases) EXPECT_EQ(Bytes::duration(seconds(c.seconds)), c.text);
}

TEST(BytesTextTimeLeft, SecondsBelowAMinuteFormatterAbove) {
    struct Case {
        int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "1 s left"}, {1, "1 s left"}, {59, "59 s left"}, {60, "1m left"}, {3725, "1h 2m left"},
    };
    for (const auto& c : cases) EXPECT_EQ(Bytes::timeLeft(seconds(c.seconds)), c.text);
}

TEST(BytesTextProgress, PartsFollowWhatIsKnown) {
    TransferProgress::Snapshot bare{500, 2000, std::nullopt, std::nullopt};
    EXPECT_EQ(Bytes::progress(bare), "500 bytes of 2.0 kB");
    TransferProgress::Snapshot rate{500, 2000, 250, std::nullopt};
    EXPECT_EQ(Bytes::progress(rate), "500 bytes of 2.0 kB \u00b7 250 bytes/s");
    TransferProgress::Snapshot time{500, 2000, std::nullopt, seconds(6)};
    EXPECT_EQ(Bytes::progress(time), "500 bytes of 2.0 kB \u00b7 6 s left");
    TransferProgress::Snapshot full{1'000'000, 5'000'000, 20'000, seconds(200)};
    EXPECT_EQ(Bytes::progress(full), "1.0 MB of 5.0 MB \u00b7 20.0 kB/s \u00b7 3m left");
}

}  // namespace
}  // namespace pontil

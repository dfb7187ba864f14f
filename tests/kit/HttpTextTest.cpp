#include <gtest/gtest.h>

#include "PontilKit/tv/ByteRange.h"
#include "PontilKit/tv/HttpHeaders.h"
#include "PontilKit/tv/HttpRequestHead.h"
#include "tests/kit/TvPrinters.h"

namespace pontil {
namespace {

TEST(HttpHeaders, ReadsNamesAndValuesSkippingLinesWithoutAName) {
    auto headers =
        HttpHeaders::parse({"GET / HTTP/1.1", "X:", ":hidden", "Range: bytes=0-1",
                            " range \t:\t bytes=5-9 ", "Host: a:80", "no colon here", ""},
                           false);
    EXPECT_EQ(headers, (HttpHeaderMap{{"x", ""}, {"range", "bytes=5-9"}, {"host", "a:80"}}));
    auto upper = HttpHeaders::parse({"location: http://x/", "Usn: u"}, true);
    EXPECT_EQ(upper, (HttpHeaderMap{{"LOCATION", "http://x/"}, {"USN", "u"}}));
}

TEST(HttpRequestHead, ReadsMethodPathAndHeaders) {
    auto head =
        HttpRequestHead::parse("get   /abc/film.mp4?x=%20  HTTP/1.1\r\nRange: bytes=0-\r\n\r\n");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->method, "GET");
    EXPECT_EQ(head->path, "/abc/film.mp4?x=%20");
    EXPECT_EQ(head->headers, (HttpHeaderMap{{"range", "bytes=0-"}}));

    auto bare = HttpRequestHead::parse("HEAD /x\nUser-Agent: tv");
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, (HttpRequestHead{"HEAD", "/x", {{"user-agent", "tv"}}}));

    EXPECT_FALSE(HttpRequestHead::parse("GET\r\nRange: bytes=0-\r\n"));
    EXPECT_FALSE(HttpRequestHead::parse(""));
    EXPECT_FALSE(HttpRequestHead::parse("   \r\n"));
}

struct RangeCase {
    const char* header;  // nullptr: no header
    int64_t size;
    std::optional<ByteRange> expected;
};

TEST(ByteRange, ReadsSingleRangesAgainstTheFileSize) {
    const RangeCase cases[] = {
        {"bytes=0-", 1000, ByteRange{0, 999}},
        {"bytes=100-199", 1000, ByteRange{100, 199}},
        {"bytes=900-5000", 1000, ByteRange{900, 999}},
        {"bytes=-100", 1000, ByteRange{900, 999}},
        {"bytes=-5000", 1000, ByteRange{0, 999}},
        {"bytes=1000-", 1000, ByteRange{1000, 999}},
        {"bytes=2000-3000", 1000, ByteRange{2000, 1999}},
        {"BYTES=0-9", 1000, ByteRange{0, 9}},
        {"  bytes= 5 - 6 \r\n", 1000, ByteRange{5, 6}},
        {"bytes=+5-+6", 1000, ByteRange{5, 6}},
        {"bytes=200-100", 1000, std::nullopt},
        {"bytes=-0", 1000, std::nullopt},
        {"bytes=-", 1000, std::nullopt},
        {"bytes=abc-", 1000, std::nullopt},
        {"bytes=0-1,5-6", 1000, std::nullopt},
        {"items=0-9", 1000, std::nullopt},
        {"bytes=2000-x", 1000, std::nullopt},
        {"bytes=5", 1000, std::nullopt},
        {"bytes=99999999999999999999-", 1000, std::nullopt},
        {"bytes=0-99999999999999999999", 1000, std::nullopt},
        {nullptr, 1000, std::nullopt},
        {"bytes=0-", 0, ByteRange{0, -1}},
        {"bytes=-10", 0, ByteRange{0, -1}},
    };
    for (const auto& c : cases) {
        auto header = c.header ? std::optional<std::string_view>(c.header) : std::nullopt;
        EXPECT_EQ(ByteRange::parse(header, c.size), c.expected)
            << (c.header ? c.header : "(none)") << " size " << c.size;
    }
    auto whole = ByteRange::parse("bytes=0-", 1000);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->length(), 1000);
    EXPECT_TRUE(whole->isSatisfiable());
    EXPECT_FALSE(ByteRange::parse("bytes=1000-", 1000)->isSatisfiable());
}

}  // namespace
}  // namespace pontil

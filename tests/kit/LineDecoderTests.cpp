#include <gtest/gtest.h>

#include <vector>

#include "PontilKit/base/LineDecoder.h"
#include "PontilKit/base/ProtocolError.h"

namespace pontil {
namespace {

std::vector<std::string> feed(LineDecoder& decoder, const std::vector<std::string>& reads) {
    std::vector<std::string> lines;
    for (const auto& r : reads)
        decoder.decode(r, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

TEST(LineDecoder, SplitsAndJoinsReads) {
    struct Case {
        std::vector<std::string> reads;
        std::vector<std::string> lines;
    } cases[] = {
        {{"{\"a\":1}\n{\"b\":2}\n"}, {"{\"a\":1}", "{\"b\":2}"}},  // two in one read
        {{"{\"a\"", ":1", "}\n"}, {"{\"a\":1}"}},                  // one over three reads
        {{"one\r\n"}, {"one\r"}},                                  // the carriage return stays
        {{"\n\nx\n"}, {"", "", "x"}},                              // empty lines are lines
        {{"a\nb", "c\nunfinished"}, {"a", "bc"}},                  // the tail waits
        {{"", "x", "", "\n"}, {"x"}},
    };
    for (const auto& c : cases) {
        LineDecoder decoder;
        EXPECT_EQ(feed(decoder, c.reads), c.lines);
    }
}

TEST(LineDecoder, LimitIsSixteenMebibytesWithoutALineFeed) {
    LineDecoder decoder;
    std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 16; ++i) feed(decoder, {chunk});
    EXPECT_EQ(decoder.unread(), LineDecoder::maxLineLength);  // still awaited
    try {
        feed(decoder, {"x"});
        FAIL() << "no error";
    } catch (const ProtocolError& e) {
        EXPECT_EQ(e.description(), "line too long");
    }

    // A line of exactly the limit completes once its line feed comes.
    LineDecoder exact;
    for (int i = 0; i < 16; ++i) feed(exact, {chunk});
    auto lines = feed(exact, {"\nnext\n"});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), LineDecoder::maxLineLength);
    EXPECT_EQ(lines[1], "next");
}

// Until a link is up its decoder holds lines to an identity's size; the
// limit can be raised between lines of one read.
TEST(LineDecoder, LowerLimitAndRaisingItMidRead) {
    LineDecoder capped(8);
    EXPECT_EQ(feed(capped, {"12345678"}), std::vector<std::string>{});
    EXPECT_THROW(feed(capped, {"9"}), ProtocolError);

    LineDecoder raised(8);
    std::vector<std::string> lines;
    raised.decode("id\n" + std::string(20, 'x'), [&](std::string_view line) {
        lines.emplace_back(line);
        raised.setLineLimit(LineDecoder::maxLineLength);
    });
    EXPECT_EQ(lines, std::vector<std::string>{"id"});
    EXPECT_EQ(raised.unread(), 20u);
}

// A 16 MiB line fed in small reads: each byte is searched once. A decoder
// that rescanned the buffer on every read would not finish in any sensible
// time (about 2^37 byte comparisons).
TEST(LineDecoder, LongLineInSmallReadsStaysLinear) {
    LineDecoder decoder;
    std::string part(64, 'y');
    size_t got = 0;
    for (size_t sent = 0; sent + part.size() <= LineDecoder::maxLineLength; sent += part.size())
        decoder.decode(part, [&](std::string_view) { ++got; });
    decoder.decode("\n", [&](std::string_view line) {
        ++got;
        EXPECT_EQ(line.size(), LineDecoder::maxLineLength);
    });
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(decoder.unread(), 0u);
}

TEST(LineDecoder, ManyShortLinesAcrossReads) {
    LineDecoder decoder;
    size_t lines = 0;
    std::string batch;
    for (int i = 0; i < 1000; ++i) batch += "{\"n\":" + std::to_string(i) + "}\n";
    auto count = [&](std::string_view) { ++lines; };
    for (int round = 0; round < 200; ++round) {
        decoder.decode(batch + "{\"partial", count);
        decoder.decode("\":1}\n", count);
    }
    EXPECT_EQ(lines, 200u * 1001u);
    EXPECT_EQ(decoder.unread(), 0u);
}

}  // namespace
}  // namespace pontil

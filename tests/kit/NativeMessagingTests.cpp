// The native-messaging frame and its reader: lengths at and past the limit,
// frames split and joined across appends, and ill-formed UTF-8.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PontilKit/messages/NativeMessageReader.h"
#include "PontilKit/messages/NativeMessaging.h"

using namespace pontil;

namespace {

std::string lengthField(uint32_t length) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8) out.push_back(char((length >> shift) & 0xff));
    return out;
}

std::vector<std::string> drain(NativeMessageReader& reader) {
    std::vector<std::string> out;
    while (auto message = reader.next()) out.push_back(*message);
    return out;
}

TEST(NativeMessagingFrame, IsTheLittleEndianLengthThenTheBytes) {
    EXPECT_EQ(NativeMessaging::frame(""), std::string("\0\0\0\0", 4));
    EXPECT_EQ(NativeMessaging::frame("{}"), std::string("\x02\0\0\0{}", 6));
    std::string big(0x010203, 'x');
    auto framed = NativeMessaging::frame(big);
    EXPECT_EQ(framed.substr(0, 4), lengthField(0x010203));
    EXPECT_EQ(framed.substr(4), big);
    EXPECT_EQ(lengthField(0x010203), std::string("\x03\x02\x01\x00", 4));
}

TEST(NativeMessagingReader, ReassemblesFramesHoweverTheBytesArrive) {
    std::string stream = NativeMessaging::frame("{\"a\":1}") + NativeMessaging::frame("") +
                         NativeMessaging::frame("{\"type\":\"hello\"}");
    const std::vector<std::string> expected = {"{\"a\":1}", "", "{\"type\":\"hello\"}"};
    for (size_t part : {size_t(1), size_t(3), size_t(5), size_t(11), stream.size()}) {
        SCOPED_TRACE(part);
        NativeMessageReader reader;
        std::vector<std::string> got;
        for (size_t at = 0; at < stream.size(); at += part) {
            reader.append(stream.substr(at, part));
            for (auto& m : drain(reader)) got.push_back(m);
        }
        EXPECT_EQ(got, expected);
        EXPECT_FALSE(reader.isBroken());
    }
}

TEST(NativeMessagingReader, HandsOutNothingBeforeTheLastByte) {
    NativeMessageReader reader;
    reader.append(std::string("\x05\0\0", 3));
    EXPECT_EQ(reader.next(), std::nullopt);  // three bytes of a length field
    reader.append(std::string("\0abcd", 5));
    EXPECT_EQ(reader.next(), std::nullopt);  // one byte short
    reader.append("e");
    EXPECT_EQ(reader.next(), "abcde");
    EXPECT_EQ(reader.next(), std::nullopt);
}

// 64 MiB exactly is waited for; one byte more breaks the reader for good.
TEST(NativeMessagingReader, TheLengthLimitIsInclusiveAndBreakingIsFinal) {
    NativeMessageReader atLimit;
    atLimit.append(lengthField(uint32_t(NativeMessageReader::maxLength)));
    EXPECT_EQ(atLimit.next(), std::nullopt);
    EXPECT_FALSE(atLimit.isBroken());
    std::string body(NativeMessageReader::maxLength, 'z');
    atLimit.append(body);
    auto whole = atLimit.next();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), NativeMessageReader::maxLength);

    NativeMessageReader over;
    over.append(NativeMessaging::frame("first"));
    over.append(lengthField(uint32_t(NativeMessageReader::maxLength + 1)));
    EXPECT_EQ(over.next(), "first");
    EXPECT_EQ(over.next(), std::nullopt);
    EXPECT_TRUE(over.isBroken());
    over.append(NativeMessaging::frame("{}"));
    EXPECT_EQ(over.next(), std::nullopt);
    EXPECT_TRUE(over.isBroken());

    NativeMessageReader largest;
    largest.append(lengthField(0xffffffff));
    EXPECT_EQ(largest.next(), std::nullopt);
    EXPECT_TRUE(largest.isBroken());
}

TEST(NativeMessagingReader, IllFormedUtf8ComesOutAsReplacementCharacters) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"lone continuation byte", "a\x80z", "a\xEF\xBF\xBDz"},
        {"cut sequence at the end", "ok\xE2\x82", "ok\xEF\xBF\xBD"},
        {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"valid text untouched", "caf\xC3\xA9 \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xF0\x9F\x8E\xB5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NativeMessageReader reader;
        reader.append(NativeMessaging::frame(c.bytes));
        EXPECT_EQ(reader.next(), c.text);
    }
}

// Many small frames through one reader: the consumed front is dropped on
// later appends, so the buffer never grows with the stream.
TEST(NativeMessagingReader, ALongStreamOfSmallFramesKeepsEveryFrameInOrder) {
    NativeMessageReader reader;
    std::string chunk;
    int expected = 0, seen = 0;
    for (int i = 0; i < 20000; ++i) {
        chunk += NativeMessaging::frame(std::to_string(i));
        if (chunk.size() >= 4096 || i == 19999) {
            reader.append(chunk);
            chunk.clear();
            while (auto m = reader.next()) {
                ASSERT_EQ(*m, std::to_string(expected));
                ++expected;
                ++seen;
            }
        }
    }
    EXPECT_EQ(seen, 20000);
}

}  // namespace

#include <gtest/gtest.h>

#include <random>

#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/messages/ScreenFrameReader.h"

namespace screen_frame_tests {

using namespace pontil;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes wire(const ScreenFrame& f) {
    auto h = f.header();
    Bytes out(h.size() + f.data.size());
    std::copy(h.begin(), h.end(), out.begin());
    std::copy(f.data.begin(), f.data.end(), out.begin() + static_cast<ptrdiff_t>(h.size()));
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A bare header announcing `length` bytes.
Bytes headerOnly(uint32_t length) {
    return {uint8_t(length >> 24),
            uint8_t(length >> 16),
            uint8_t(length >> 8),
            uint8_t(length),
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            9,
            0};
}

std::string failure(ScreenFrameReader& reader, const Bytes& chunk) {
    try {
        reader.feed(chunk);
    } catch (const ProtocolError& e) {
        return e.description();
    }
    return "no failure";
}

}  // namespace

TEST(ScreenFrameHeader, LayoutIsBigEndian) {
    ScreenFrame f{{0xAA, 0xBB}, 1, ScreenFrame::key};
    auto h = f.header();
    EXPECT_EQ(Bytes(h.begin(), h.end()), (Bytes{0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 2}));
    EXPECT_EQ(wire(f).size(), 15u);

    ScreenFrame negative{{}, -1, 0};
    auto n = negative.header();
    EXPECT_EQ(Bytes(n.begin(), n.end()),
              (Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}));
    ScreenFrameReader reader;
    auto frames = reader.feed(wire(negative));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].timeUs, -1);
}

TEST(ScreenFrameHeader, RefusesLengthsBeyond32Bits) {
    auto largest = ScreenFrame::header(0xFFFFFFFFu, 0, 0);
    EXPECT_EQ(Bytes(largest.begin(), largest.begin() + 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    try {
        ScreenFrame::header(size_t{1} << 32, 0, 0);
        FAIL() << "a length of 2^32 must not be truncated to 0";
    } catch (const ProtocolError& e) {
        EXPECT_EQ(e.description(), "screen frame of 4294967296 bytes");
    }
}

TEST(ScreenFrameFlags, ReadEachBit) {
    struct Case {
        uint8_t flags;
        bool config, key, audio;
    };
    const Case cases[] = {{0x00, false, false, false}, {0x01, true, false, false},
                          {0x02, false, true, false},  {0x04, false, false, true},
                          {0x07, true, true, true},    {0x80, false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.flags));
        ScreenFrameReader reader;
        auto frames = reader.feed(wire({{1}, 0, c.flags}));
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].flags, c.flags);
        EXPECT_EQ(frames[0].isConfig(), c.config);
        EXPECT_EQ(frames[0].isKey(), c.key);
        EXPECT_EQ(frames[0].isAudio(), c.audio);
    }
}

TEST(ScreenFrameReader, CompletesFramesAcrossChunks) {
    ScreenFrame a{{0xAA, 0xBB}, 1, 2};
    Bytes bytes = wire(a);

    ScreenFrameReader whole;
    EXPECT_EQ(whole.feed(bytes), std::vector<ScreenFrame>{a});
    EXPECT_EQ(whole.pendingSize(), 0u);

    ScreenFrameReader byByte;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        EXPECT_TRUE(byByte.feed({&bytes[i], 1}).empty()) << "byte " << i;
    EXPECT_EQ(byByte.feed({&bytes.back(), 1}), std::vector<ScreenFrame>{a});

    ScreenFrame b{{1, 2, 3}, 2, ScreenFrame::audio};
    ScreenFrame c{Bytes(100, 7), 3, ScreenFrame::config};
    Bytes third = wire(c);
    Bytes first = concat({wire(a), wire(b), Bytes(third.begin(), third.begin() + 50)});
    ScreenFrameReader split;
    EXPECT_EQ(split.feed(first), (std::vector<ScreenFrame>{a, b}));
    EXPECT_EQ(split.pendingSize(), 50u);
    EXPECT_EQ(split.feed({third.data() + 50, third.size() - 50}), std::vector<ScreenFrame>{c});
    EXPECT_EQ(split.pendingSize(), 0u);
}

TEST(ScreenFrameReader, EmptyFrameComesOutAtOnce) {
    ScreenFrameReader reader;
    auto frames = reader.feed(headerOnly(0));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].data.empty());
    EXPECT_EQ(frames[0].timeUs, 9);
    EXPECT_TRUE(reader.feed({}).empty());
}

TEST(ScreenFrameReader, RefusesOversizedFrameAsSoonAsItsHeaderIsComplete) {
    ScreenFrameReader atLimit;
    EXPECT_TRUE(atLimit.feed(headerOnly(ScreenFrame::maxSize)).empty());
    EXPECT_EQ(atLimit.pendingSize(), ScreenFrame::headerSize);

    ScreenFrameReader over;
    Bytes header = headerOnly(ScreenFrame::maxSize + 1);
    EXPECT_TRUE(over.feed({header.data(), 12}).empty());
    EXPECT_EQ(failure(over, {header.back()}), "screen frame of 16777217 bytes");

    // Frames completed in the failing call are not handed out, and the
    // reader keeps failing rather than resynchronising.
    ScreenFrameReader sticky;
    EXPECT_EQ(failure(sticky, concat({wire({{1}, 0, 0}), headerOnly(0xFFFFFFFFu)})),
              "screen frame of 4294967295 bytes");
    EXPECT_EQ(failure(sticky, wire({{2}, 0, 0})), "screen frame of 4294967295 bytes");
}

TEST(ScreenFrameReader, SameFramesHoweverTheStreamIsChunked) {
    std::mt19937 rng(20240613);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::vector<ScreenFrame> frames;
        Bytes stream;
        int count = std::uniform_int_distribution<int>(0, 12)(rng);
        for (int i = 0; i < count; ++i) {
            // Mostly small frames, with some empty ones and an occasional large one.
            int kind = std::uniform_int_distribution<int>(0, 9)(rng);
            size_t size = kind == 0   ? 0
                          : kind == 9 ? std::uniform_int_distribution<size_t>(1000, 70000)(rng)
                                      : std::uniform_int_distribution<size_t>(1, 40)(rng);
            ScreenFrame f;
            f.data.resize(size);
            for (auto& b : f.data) b = uint8_t(rng());
            f.timeUs = int64_t(uint64_t(rng()) << 32 | rng());
            f.flags = uint8_t(rng());
            frames.push_back(f);
            Bytes w = wire(f);
            stream.insert(stream.end(), w.begin(), w.end());
        }
        // Random cut points, biased toward short chunks so headers get split.
        ScreenFrameReader reader;
        std::vector<ScreenFrame> got;
        size_t at = 0;
        while (at < stream.size()) {
            size_t most = std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? 100000 : 20;
            size_t len =
                std::min(stream.size() - at, std::uniform_int_distribution<size_t>(0, most)(rng));
            for (auto& f : reader.feed({stream.data() + at, len})) got.push_back(std::move(f));
            at += len;
        }
        EXPECT_EQ(got, frames);
        EXPECT_EQ(reader.pendingSize(), 0u);
    }
}

}  // namespace screen_frame_tests

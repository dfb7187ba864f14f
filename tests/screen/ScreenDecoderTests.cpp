#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "Pontil/screen/ScreenDecoder.h"
#include "tests/screen/ScreenTestSupport.h"

namespace pontil {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kFour{0, 0, 0, 1};
const Bytes kThree{0, 0, 1};
// A 1080 x 2400 baseline set (1088 wide, cropped by 8) and a picture set.
const Bytes kSps = test::SpsWriter::make({.widthMbs = 68, .heightMbs = 150, .cropRight = 4});
const Bytes kPps{0x68, 0xCE, 0x38, 0x80};
const Bytes kIdr{0x65, 0x88, 0x84, 0x00, 0x33};
const Bytes kSlice{0x41, 0x9A, 0x02};
const Bytes kSei{0x06, 0x05, 0x01, 0x80};

std::vector<Bytes> unitsOf(const Bytes& data) {
    std::vector<Bytes> out;
    for (auto unit : ScreenDecoder::units(data)) out.emplace_back(unit.begin(), unit.end());
    return out;
}

TEST(ScreenDecoderUnits, SplitsAnnexBAsThePhoneSendsIt) {
    struct Case {
        const char* name;
        Bytes data;
        std::vector<Bytes> units;
    };
    const Case cases[] = {
        {"four-byte codes",
         join({kFour, {0x67, 1}, kFour, {0x68, 2}, kFour, {0x65, 3}}),
         {{0x67, 1}, {0x68, 2}, {0x65, 3}}},
        {"three-byte codes", join({kThree, {0x67, 1}, kThree, {0x65, 3}}), {{0x67, 1}, {0x65, 3}}},
        // The zero that begins a four-byte code is not the previous unit's.
        {"mixed codes",
         join({kFour, {0x67, 1}, kFour, {0x68, 2}, kThree, {0x65, 3}}),
         {{0x67, 1}, {0x68, 2}, {0x65, 3}}},
        {"leading bytes dropped", join({{7, 7, 7}, kThree, {0x65, 3}}), {{0x65, 3}}},
        {"no start code is one unit", {0x65, 1, 2}, {{0x65, 1, 2}}},
        {"empty data", {}, {}},
        {"a code alone", kFour, {{}}},
        // Only the zero right before the code begins a four-byte code.
        {"trailing zeros before a code",
         join({kThree, {0x65, 0}, kFour, {0x41}}),
         {{0x65, 0}, {0x41}}},
    };
    for (const auto& c : cases) EXPECT_EQ(unitsOf(c.data), c.units) << c.name;
}

TEST(ScreenDecoderSps, ReadsTheCroppedSize) {
    struct Case {
        const char* name;
        test::SpsWriter::Shape shape;
        std::optional<PixelSize> size;
    };
    const Case cases[] = {
        {"1080 x 2400 cropped from 1088",
         {.widthMbs = 68, .heightMbs = 150, .cropRight = 4},
         PixelSize{1080, 2400}},
        {"1920 x 1080 cropped from 1088 rows",
         {.widthMbs = 120, .heightMbs = 68, .cropBottom = 4},
         PixelSize{1920, 1080}},
        {"high profile with a scaling matrix",
         {.widthMbs = 90, .heightMbs = 200, .high = true},
         PixelSize{1440, 3200}},
        {"field coding doubles the rows",
         {.widthMbs = 45, .heightMbs = 18, .frameMbsOnly = false},
         PixelSize{720, 576}},
        {"cropping everything is unreadable",
         {.widthMbs = 1, .heightMbs = 1, .cropRight = 8},
         std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScreenDecoder::spsSize(test::SpsWriter::make(c.shape)), c.size) << c.name;
    EXPECT_EQ(ScreenDecoder::spsSize(kPps), std::nullopt);
    Bytes cut(kSps.begin(), kSps.begin() + 5);
    EXPECT_EQ(ScreenDecoder::spsSize(cut), std::nullopt) << "a truncated set";
}

// One conversion's outcome, for the tables below.
struct Step {
    Bytes frame;
    bool formatChanged;
    Bytes sample;
};

TEST(ScreenDecoderPackaging, KeepsParameterSetsAndPacksTheRest) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Bytes config = join({kFour, kSps, kFour, kPps});
    const Bytes idr = join({kFour, kIdr});
    const Case cases[] = {
        {"config-only frame builds the format and packs nothing", {{config, true, {}}}},
        {"the same sets again change nothing",
         {{config, true, {}}, {config, false, {}}, {idr, false, idr}}},
        {"sets and picture in one frame: only the picture is packed",
         {{join({kFour, kSps, kFour, kPps, kThree, kSei, kFour, kIdr}), true,
           join({kFour, kSei, kFour, kIdr})}}},
        {"pictures before the sets are dropped",
         {{idr, false, {}},
          {join({kFour, kSps}), true, {}},
          {idr, false, {}},
          {join({kFour, kPps}), true, {}},
          {idr, false, idr}}},
        {"a new picture set rebuilds the format",
         {{config, true, {}}, {join({kFour, Bytes{0x68, 0xEE}}), true, {}}}},
        {"several units, four length bytes each",
         {{config, true, {}},
          {join({kThree, kSlice, kThree, kSlice}), false, join({kFour, kSlice, kFour, kSlice})}}},
    };
    for (const auto& c : cases) {
        NalPackager packager;
        int at = 0;
        for (const auto& step : c.steps) {
            auto result = packager.convert(step.frame);
            EXPECT_EQ(result.formatChanged, step.formatChanged) << c.name << " step " << at;
            EXPECT_EQ(result.sample, step.sample) << c.name << " step " << at;
            ++at;
        }
    }
}

TEST(ScreenDecoderPackaging, ResetNeedsTheSetsAgain) {
    NalPackager packager;
    packager.convert(join({kFour, kSps, kFour, kPps}));
    packager.reset();
    EXPECT_TRUE(packager.convert(join({kFour, kIdr})).sample.empty());
    EXPECT_EQ(packager.size(), std::nullopt);
    packager.convert(join({kFour, kSps, kFour, kPps}));
    EXPECT_EQ(packager.convert(join({kFour, kIdr})).sample, join({kFour, kIdr}));
}

TEST(ScreenDecoderPackaging, RefusesSizesBeyondAPhonesScreen) {
    struct Case {
        test::SpsWriter::Shape shape;
        bool accepted;
    };
    const Case cases[] = {
        {{.widthMbs = 256, .heightMbs = 68}, true},   // 4096 wide
        {{.widthMbs = 257, .heightMbs = 68}, false},  // 4112 wide
        {{.widthMbs = 68, .heightMbs = 257}, false},  // 4112 tall
        {{.widthMbs = 8000, .heightMbs = 8000}, false},
    };
    for (const auto& c : cases) {
        NalPackager packager;
        auto result = packager.convert(
            join({kFour, test::SpsWriter::make(c.shape), kFour, kPps, kFour, kIdr}));
        EXPECT_EQ(!result.sample.empty(), c.accepted)
            << c.shape.widthMbs << " x " << c.shape.heightMbs;
        EXPECT_EQ(packager.size().has_value(), c.accepted);
    }
    // A refused set after a good one leaves no format: its slices would
    // refer to the refused set.
    NalPackager packager;
    packager.convert(join({kFour, kSps, kFour, kPps}));
    packager.convert(join({kFour, test::SpsWriter::make({.widthMbs = 300, .heightMbs = 10})}));
    EXPECT_TRUE(packager.convert(join({kFour, kIdr})).sample.empty());
}

TEST(ScreenDecoderSizes, ReportsEachNewFormatOnce) {
    ScreenDecoder decoder;
    std::vector<PixelSize> sizes;
    decoder.onSize = [&](PixelSize s) { sizes.push_back(s); };
    const Bytes config = join({kFour, kSps, kFour, kPps});
    decoder.decode(test::frameOf(config, ScreenFrame::config));
    decoder.decode(test::frameOf(config, ScreenFrame::config));
    EXPECT_EQ(sizes, (std::vector<PixelSize>{{1080, 2400}}));
    EXPECT_EQ(decoder.picture(), nullptr) << "a config-only frame shows nothing";
    // Oversized: refused before decoding, nothing reported.
    decoder.decode(
        test::frameOf(join({kFour, test::SpsWriter::make({.widthMbs = 400, .heightMbs = 10})})));
    EXPECT_EQ(sizes.size(), 1u);
}

// Decodes real streams made by ffmpeg.
class ScreenDecoderStream : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::onPath("ffmpeg")) PONTIL_SKIP() << "ffmpeg is not installed";
    }
    std::vector<ScreenFrame> bars(int width, int height, int frames) {
        auto stream = test::colourBars(folder.path(), width, height, frames);
        EXPECT_FALSE(stream.empty()) << "ffmpeg made no stream";
        return test::cutAtDelimiters(stream);
    }
    test::TempFolder folder;
};

// The colour of a pixel's strongest channels, as a letter set ("rg" yellow).
std::string hue(uint32_t argb) {
    int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    std::string out;
    if (r > 128) out += 'r';
    if (g > 128) out += 'g';
    if (b > 128) out += 'b';
    return out;
}

TEST_F(ScreenDecoderStream, ShowsTheColourBars) {
    auto frames = bars(360, 640, 5);
    ASSERT_EQ(frames.size(), 5u);
    ScreenDecoder decoder;
    std::vector<PixelSize> sizes;
    std::atomic<int> pictures{0};
    decoder.onSize = [&](PixelSize s) { sizes.push_back(s); };
    decoder.onPicture = [&] { ++pictures; };
    for (const auto& f : frames) decoder.decode(f);
    EXPECT_EQ(sizes, (std::vector<PixelSize>{{360, 640}}));
    EXPECT_EQ(pictures.load(), 5) << "low delay: one picture per frame";
    auto picture = decoder.picture();
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->size(), (PixelSize{360, 640}));
    // SMPTE bars, top part: grey, yellow, cyan, green, magenta, red, blue.
    const char* expected[] = {"rgb", "rg", "gb", "g", "rb", "r", "b"};
    for (int bar = 0; bar < 7; ++bar) {
        int x = (2 * bar + 1) * 360 / 14;
        EXPECT_EQ(hue(picture->pixel(x, 160)), expected[bar]) << "bar " << bar;
        EXPECT_EQ(picture->pixel(x, 160) >> 24, 0xFFu) << "opaque";
    }
}

TEST_F(ScreenDecoderStream, FollowsAResolutionChange) {
    auto first = bars(320, 240, 3);
    auto second = bars(176, 144, 3);
    ScreenDecoder decoder;
    std::vector<PixelSize> sizes;
    decoder.onSize = [&](PixelSize s) { sizes.push_back(s); };
    for (const auto& f : first) decoder.decode(f);
    for (const auto& f : second) decoder.decode(f);
    EXPECT_EQ(sizes, (std::vector<PixelSize>{{320, 240}, {176, 144}}));
    ASSERT_TRUE(decoder.picture());
    EXPECT_EQ(decoder.picture()->size(), (PixelSize{176, 144}));
}

TEST_F(ScreenDecoderStream, ResetShowsBlackUntilTheSetsComeAgain) {
    auto frames = bars(320, 240, 4);
    ScreenDecoder decoder;
    int notices = 0;
    decoder.onPicture = [&] { ++notices; };
    decoder.decode(frames[0]);
    ASSERT_TRUE(decoder.picture());
    decoder.reset();
    EXPECT_EQ(decoder.picture(), nullptr);
    int before = notices;
    decoder.decode(frames[1]);
    EXPECT_EQ(decoder.picture(), nullptr) << "a picture frame without sets shows nothing";
    EXPECT_EQ(notices, before);
    decoder.decode(frames[0]);
    EXPECT_TRUE(decoder.picture());
}

TEST_F(ScreenDecoderStream, ABrokenFrameIsForgottenAndTheNextKeyFrameShows) {
    auto frames = bars(320, 240, 3);
    ScreenDecoder decoder;
    decoder.decode(frames[0]);
    Bytes garbage = join({kFour, Bytes{0x65}, Bytes(4000, 0xFF)});
    decoder.decode(test::frameOf(garbage));
    auto good = decoder.picture();
    decoder.decode(frames[0]);
    ASSERT_TRUE(decoder.picture());
    EXPECT_NE(decoder.picture(), good);
    EXPECT_EQ(hue(decoder.picture()->pixel(10, 60)), "rgb");
}

TEST_F(ScreenDecoderStream, APictureStillHeldIsNeverWrittenOverByLaterFrames) {
    auto stream = test::movingPictures(folder.path(), 320, 240, 12);
    ASSERT_FALSE(stream.empty()) << "ffmpeg made no stream";
    auto frames = test::cutAtDelimiters(stream);
    ASSERT_EQ(frames.size(), 12u);
    auto bytesOf = [](const Picture& p) {
        std::vector<uint8_t> rows;
        for (int y = 0; y < p.height; ++y) {
            const uint8_t* row = p.bgra.data() + size_t(y) * size_t(p.stride);
            rows.insert(rows.end(), row, row + size_t(p.width) * 4);
        }
        return rows;
    };
    ScreenDecoder decoder;
    for (size_t i = 0; i < 3; ++i) decoder.decode(frames[i]);
    // The view holds this one while the stream goes on; the others are let
    // go as soon as they are replaced.
    auto held = decoder.picture();
    ASSERT_TRUE(held);
    const auto shown = bytesOf(*held);
    for (size_t i = 3; i < frames.size(); ++i) {
        decoder.decode(frames[i]);
        ASSERT_EQ(bytesOf(*held), shown) << "after frame " << i;
    }
    auto newest = decoder.picture();
    ASSERT_TRUE(newest);
    EXPECT_NE(newest, held);
    EXPECT_NE(bytesOf(*newest), shown) << "the pictures move, or this shows nothing";
}

}  // namespace
}  // namespace pontil

#include <gtest/gtest.h>

#include "Pontil/platform/fake/CapturingLogSink.h"
#include "Pontil/platform/fake/FakeSoundOutput.h"
#include "Pontil/screen/ScreenAudio.h"
#include "tests/screen/ScreenTestSupport.h"

namespace pontil {
namespace {

ScreenFrame pcm(std::vector<int16_t> samples) {
    std::vector<uint8_t> bytes;
    for (int16_t s : samples) {
        bytes.push_back(uint8_t(uint16_t(s) & 0xFF));
        bytes.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return test::frameOf(std::move(bytes), ScreenFrame::audio);
}

ScreenFrame silence(size_t bytes) {
    return test::frameOf(std::vector<uint8_t>(bytes), ScreenFrame::audio);
}

struct AudioFixture {
    std::shared_ptr<FakeSoundOutput> output = std::make_shared<FakeSoundOutput>();
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    ScreenAudio audio{output, log};
};

TEST(ScreenAudioConversion, WholeSampleFramesBecomeFloatPlanes) {
    struct Case {
        const char* name;
        int64_t channels;
        size_t bytes;
        size_t frames;  // 0: dropped
    };
    const Case cases[] = {
        {"3,840 bytes of stereo", 2, 3840, 960},
        {"a trailing partial sample frame is ignored", 2, 3841, 960},
        {"shorter than one sample frame", 2, 3, 0},
        {"empty", 2, 0, 0},
        {"mono", 1, 2, 1},
        {"eight channels", 8, 16 * 10 + 15, 10},
    };
    for (const auto& c : cases) {
        AudioFixture f;
        f.audio.start(48000, c.channels);
        f.audio.play(silence(c.bytes));
        auto waiting = f.output->waiting();
        if (c.frames == 0) {
            EXPECT_TRUE(waiting.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(waiting.size(), 1u) << c.name;
        ASSERT_EQ(waiting[0].size(), size_t(c.channels)) << c.name;
        EXPECT_EQ(waiting[0][0].size(), c.frames) << c.name;
    }
}

TEST(ScreenAudioConversion, SamplesScaleBy32768AndDeinterleave) {
    AudioFixture f;
    f.audio.start(48000, 2);
    // Left: 0x7FFF, 0x0000; right: 0x8000, 0x0001.
    f.audio.play(pcm({0x7FFF, int16_t(0x8000), 0, 1}));
    auto waiting = f.output->waiting();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0][0], (std::vector<float>{32767.0f / 32768.0f, 0.0f}));
    EXPECT_EQ(waiting[0][1], (std::vector<float>{-1.0f, 1.0f / 32768.0f}));
}

TEST(ScreenAudioQueue, AtMostEightBuffersWait) {
    AudioFixture f;
    f.audio.start(48000, 2);
    for (int i = 0; i < 9; ++i) f.audio.play(silence(4));
    EXPECT_EQ(f.output->scheduled(), 8) << "the ninth is dropped";
    EXPECT_EQ(f.audio.queued(), 8);
    ASSERT_TRUE(f.output->finishOne());
    EXPECT_EQ(f.audio.queued(), 7);
    f.audio.play(silence(4));
    EXPECT_EQ(f.output->scheduled(), 9) << "room again once one has played";
}

TEST(ScreenAudioLifecycle, StopsAndRestartsWithANewFormat) {
    AudioFixture f;
    f.audio.start(48000, 2);
    f.audio.play(silence(4));
    f.audio.play(silence(4));
    f.audio.start(44100, 1);
    EXPECT_EQ(f.output->opens(), (std::vector<FakeSoundOutput::Open>{{48000, 2}, {44100, 1}}));
    EXPECT_EQ(f.output->closes(), 1);
    EXPECT_EQ(f.audio.queued(), 0);
    EXPECT_EQ(f.audio.format(), (ScreenAudio::Format{44100, 1}));

    {
        std::lock_guard guard(f.audio.lock);
        f.audio.stopLocked();
        f.audio.stopLocked();
    }
    EXPECT_EQ(f.output->closes(), 2) << "the second stop does nothing";
    f.audio.play(silence(4));
    EXPECT_EQ(f.output->scheduled(), 2) << "nothing plays after a stop";
    EXPECT_EQ(f.audio.format(), std::nullopt);
}

TEST(ScreenAudioLifecycle, MuteIsTheVolumeAndHoldsAcrossStarts) {
    AudioFixture f;
    f.audio.setMuted(true);
    f.audio.start(48000, 2);
    ASSERT_FALSE(f.output->volumes().empty());
    EXPECT_EQ(f.output->volumes().back(), 0.0f) << "starts silent";
    f.audio.setMuted(false);
    EXPECT_EQ(f.output->volumes().back(), 1.0f);
    EXPECT_EQ(f.output->opens().size(), 1u) << "unmuting does not restart";
}

TEST(ScreenAudioLifecycle, FailuresAreLoggedAndLeaveItSilent) {
    AudioFixture f;
    f.output->failWith("Connection refused");
    f.audio.start(48000, 2);
    f.audio.play(silence(4));
    EXPECT_EQ(f.output->scheduled(), 0);
    EXPECT_EQ(f.log->count("Could not start sound: Connection refused"), 1u);
    EXPECT_EQ(f.log->lines().at(0).category, "screen-audio");
}

TEST(ScreenAudioLifecycle, ALostStreamIsStartedAgain) {
    AudioFixture f;
    f.audio.start(48000, 2);
    f.output->lose();
    EXPECT_EQ(f.output->restarts(), 1);
    f.audio.play(silence(4));
    EXPECT_EQ(f.output->scheduled(), 1);

    f.output->failWith("No such entity");
    f.output->lose();
    EXPECT_EQ(f.log->count("Could not restart sound: No such entity"), 1u);
    f.audio.play(silence(4));
    EXPECT_EQ(f.output->scheduled(), 1) << "frames wait for a running stream";

    // A stopped player does not come back by itself.
    f.output->failWith(std::nullopt);
    {
        std::lock_guard guard(f.audio.lock);
        f.audio.stopLocked();
    }
    f.output->lose();
    EXPECT_EQ(f.output->restarts(), 2);
}

}  // namespace
}  // namespace pontil

// The phone's sound on a PulseAudio server of the test's own, recorded
// from its null sink's monitor.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>

#include "Pontil/platform/linux/PulseAudioOutput.h"
#include "tests/support/Needs.h"
#include "tests/support/PulseAudio.h"

namespace pontil {
namespace pulse_audio_output_tests {
namespace {

bool installed(const char* program) {
    std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

bool eventually(const std::function<bool()>& condition) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// 20 ms of 440 Hz on the left and 880 Hz on the right, from `frame` on.
SoundOutput::Planes tones(int64_t frame) {
    SoundOutput::Planes planes(2, std::vector<float>(960));
    for (int j = 0; j < 960; ++j) {
        double t = double(frame + j) / 48000;
        planes[0][size_t(j)] = float(0.5 * std::sin(2 * M_PI * 440 * t));
        planes[1][size_t(j)] = float(0.5 * std::sin(2 * M_PI * 880 * t));
    }
    return planes;
}

// The tone `wanted` in one channel over the tenth of a second where it is
// loudest, with the tone `other` over the same tenth. Not over the whole
// recording: on a loaded machine the sink may play a gap of silence now and
// then, the tone's phase jumps across it, and one measure of the whole can
// cancel itself out.
struct Tones {
    double wanted = 0, other = 0;
};
Tones loudestTenth(const std::vector<int16_t>& heard, int channel, double wanted, double other) {
    using S = test::PulseAudioServer;
    constexpr size_t kSamples = 2 * 4800;  // 100 ms, left and right
    Tones loudest;
    for (size_t at = 0; at + kSamples <= heard.size(); at += kSamples) {
        const std::vector<int16_t> tenth(heard.begin() + long(at),
                                         heard.begin() + long(at + kSamples));
        const Tones here{S::toneLevel(tenth, channel, wanted), S::toneLevel(tenth, channel, other)};
        if (here.wanted > loudest.wanted) loudest = here;
    }
    return loudest;
}

class ScreenAudioPulse : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!installed("pulseaudio") || !installed("parec"))
            PONTIL_SKIP() << "pulseaudio and parec (pulseaudio-utils) are not installed";
        server = std::make_unique<test::PulseAudioServer>();
        ASSERT_TRUE(server->running()) << "the test's sound server did not start";
        output = std::make_unique<PulseAudioOutput>(
            std::make_shared<PulseAudioConnection>(server->address()));
    }
    // Plays a second of tones and records what the sink played.
    std::vector<int16_t> playASecond() {
        server->startRecording();
        std::atomic<int> played{0};
        for (int k = 0; k < 50; ++k) output->schedule(tones(k * 960), [&] { ++played; });
        EXPECT_TRUE(eventually([&] { return played == 50; }));
        // What the server took is heard within its buffer's time (80 ms):
        // half a second recorded after the last write holds all of it.
        const size_t taken = server->recordedSamples();
        EXPECT_TRUE(eventually([&] { return server->recordedSamples() >= taken + 48000; }));
        return server->takeRecording();
    }
    std::unique_ptr<test::PulseAudioServer> server;
    std::unique_ptr<PulseAudioOutput> output;
};

TEST_F(ScreenAudioPulse, EachChannelPlaysItsOwnTone) {
    ASSERT_EQ(output->open(48000, 2), std::nullopt);
    EXPECT_TRUE(output->isRunning());
    auto heard = playASecond();
    ASSERT_GT(heard.size(), 48000u) << "half a second at least";
    const auto left = loudestTenth(heard, 0, 440, 880);
    const auto right = loudestTenth(heard, 1, 880, 440);
    EXPECT_GT(left.wanted, 0.05);
    EXPECT_GT(right.wanted, 0.05);
    EXPECT_GT(left.wanted, 10 * left.other);
    EXPECT_GT(right.wanted, 10 * right.other);
}

TEST_F(ScreenAudioPulse, MutedIsSilent) {
    output->setVolume(0);
    ASSERT_EQ(output->open(48000, 2), std::nullopt);
    auto heard = playASecond();
    ASSERT_GT(heard.size(), 48000u);
    EXPECT_LT(test::PulseAudioServer::loudness(heard), 0.001);
}

TEST_F(ScreenAudioPulse, ALostServerIsReported) {
    std::atomic<int> lost{0};
    output->onLost = [&] { ++lost; };
    ASSERT_EQ(output->open(44100, 1), std::nullopt);
    server.reset();
    ASSERT_TRUE(eventually([&] { return lost > 0; }));
    EXPECT_FALSE(output->isRunning());
    EXPECT_NE(output->restart(), std::nullopt) << "no server to come back to";
    output->close();
    EXPECT_EQ(lost.load(), 1);
}

TEST_F(ScreenAudioPulse, AFormatTheServerCannotTakeIsRefused) {
    EXPECT_NE(output->open(48000, 64), std::nullopt);
    EXPECT_FALSE(output->isRunning());
}

}  // namespace
}  // namespace pulse_audio_output_tests
}  // namespace pontil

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
        // What the server took is heard within its buffer's time.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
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
    using S = test::PulseAudioServer;
    double left440 = S::toneLevel(heard, 0, 440), left880 = S::toneLevel(heard, 0, 880);
    double right440 = S::toneLevel(heard, 1, 440), right880 = S::toneLevel(heard, 1, 880);
    EXPECT_GT(left440, 0.05);
    EXPECT_GT(right880, 0.05);
    EXPECT_GT(left440, 10 * left880);
    EXPECT_GT(right880, 10 * right440);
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
}  // namespace pontil

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <atomic>
#include <cmath>
#include <limits>

#include "Pontil/platform/linux/MprisLocalMedia.h"
#include "tests/support/MediaPlayers.h"
#include "tests/support/Needs.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// This computer's players read over a private session bus, with real
// players on it and playerctl reading beside us.
class LocalMediaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::Mpv::available()) PONTIL_SKIP() << "mpv and mpv-mpris are not installed";
        if (!test::onPath("playerctl")) PONTIL_SKIP() << "playerctl is not installed";
        if (!test::MockSpotify::available())
            PONTIL_SKIP() << "python3-dbusmock is not installed for /usr/bin/python3";
        fs::create_directories(folder.path() / "bus");
        bus = std::make_unique<test::SessionBus>(folder.path() / "bus");
        ASSERT_FALSE(bus->address().empty()) << bus->transcript();
        first = folder.path() / "first.wav";
        second = folder.path() / "second.wav";
        test::writeTaggedWav(first, 200, "First Song", "Some Artist", "Some Album");
        test::writeTaggedWav(second, 100, "Second Song", "Other Artist", "Other Album");
        connection = "local-media-" + std::to_string(++made);
        media = std::make_unique<MprisLocalMedia>(QDBusConnection::connectToBus(
            QString::fromStdString(bus->address()), QString::fromStdString(connection)));
    }
    void TearDown() override {
        media.reset();
        if (!connection.empty())
            QDBusConnection::disconnectFromBus(QString::fromStdString(connection));
    }

    std::unique_ptr<test::Mpv> startMpv(bool paused) {
        auto mpv = std::make_unique<test::Mpv>(bus->address(), std::vector<fs::path>{first, second},
                                               paused);
        EXPECT_TRUE(mpv->ready()) << mpv->transcript();
        return mpv;
    }
    std::string ctl(std::vector<std::string> arguments, const std::string& player = "mpv") {
        return test::playerctl(bus->address(), player, std::move(arguments));
    }
    // Runs the event loop, where the bus's signals arrive, until `condition`.
    static bool spinUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds deadline = 30s) {
        auto end = std::chrono::steady_clock::now() + deadline;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    bool waitForCtl(const std::vector<std::string>& arguments, const std::string& expected,
                    const std::string& player = "mpv") {
        return spinUntil([&] { return ctl(arguments, player) == expected; });
    }

    static inline int made = 0;
    int argc = 1;
    char name[16] = "local_media";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    test::TempFolder folder;
    std::unique_ptr<test::SessionBus> bus;
    fs::path first, second;
    std::string connection;
    std::unique_ptr<MprisLocalMedia> media;
};

TEST_F(LocalMediaTest, NoPlayerRunningListsNothing) {
    EXPECT_TRUE(media->players().empty());
    media->perform(MediaRequest::command("mpv", MediaAction::play));
    EXPECT_TRUE(media->players().empty());
}

TEST_F(LocalMediaTest, APausedTrackReadsAsPlayerctlReadsIt) {
    auto mpv = startMpv(true);
    auto players = media->players();
    ASSERT_EQ(players.size(), 1u);
    MediaPlayer expected("mpv");
    expected.title = "First Song";
    expected.artist = "Some Artist";
    expected.album = "Some Album";
    expected.length = 200'000;
    expected.volume = 100;
    expected.canGoNext = expected.canGoPrevious = expected.canSeek = true;
    EXPECT_EQ(players[0], expected);

    // The same player through an independent reader.
    EXPECT_EQ(ctl({"metadata", "--format", "{{title}}|{{artist}}|{{album}}|{{mpris:length}}"}),
              "First Song|Some Artist|Some Album|200000000");
    EXPECT_EQ(ctl({"status"}), "Paused");
}

// A player on the bus that is no mpv: its stop is a pause, it has no length,
// and names are matched exactly.
TEST_F(LocalMediaTest, SpotifyStopsByPausingAndANameInOtherLettersDoesNothing) {
    auto mpv = startMpv(false);
    test::MockSpotify spotify(bus->address());
    ASSERT_TRUE(spotify.ready()) << spotify.transcript();

    auto players = media->players();
    ASSERT_EQ(players.size(), 2u);
    EXPECT_EQ(players[0].name, "mpv");  // in bus-name order: ...MediaPlayer2.mpv, ...spotify
    const auto& spotifyPlayer = players[1];
    EXPECT_EQ(spotifyPlayer.name, "Spotify");
    EXPECT_EQ(spotifyPlayer.title, "Radio");
    EXPECT_EQ(spotifyPlayer.artist, "Host");
    EXPECT_EQ(spotifyPlayer.position, 7'000);
    EXPECT_EQ(spotifyPlayer.length, 0);
    EXPECT_FALSE(spotifyPlayer.canSeek);
    EXPECT_EQ(spotifyPlayer.volume, 50);

    media->perform(MediaRequest::command("Spotify", MediaAction::stop));
    auto call = spotify.call("Pause");
    ASSERT_TRUE(call) << spotify.transcript();
    media->perform(MediaRequest::command("MPV", MediaAction::pause));
    EXPECT_EQ(ctl({"status"}), "Playing");
}

// The phone's commands, one after the other, checked by playerctl.
TEST_F(LocalMediaTest, CommandsReachMpv) {
    auto mpv = startMpv(true);
    // Seeked while paused on the first track, where mpv lands exactly.
    media->perform(MediaRequest::seek("mpv", 83'500));
    ASSERT_TRUE(spinUntil([&] {
        return std::fabs(std::atof(ctl({"position"}).c_str()) - 83.5) < 0.001;
    })) << ctl({"position"});
    auto players = media->players();
    ASSERT_EQ(players.size(), 1u);
    EXPECT_NEAR(double(players[0].position), 83'500, 1);

    MediaRequest volume(std::string("mpv"));
    volume.volume = 250;
    struct Step {
        const char* name;
        MediaRequest request;
        std::vector<std::string> read;
        std::string expected;
    } steps[] = {
        {"Play", MediaRequest::command("mpv", MediaAction::play), {"status"}, "Playing"},
        {"Pause", MediaRequest::command("mpv", MediaAction::pause), {"status"}, "Paused"},
        {"Next",
         MediaRequest::command("mpv", MediaAction::next),
         {"metadata", "title"},
         "Second Song"},
        {"VolumeAboveTheRange", volume, {"volume"}, "1.000000"},
    };
    for (const auto& step : steps) {
        media->perform(step.request);
        EXPECT_TRUE(waitForCtl(step.read, step.expected)) << step.name << ": " << ctl(step.read);
    }

    media->perform(MediaRequest::command("mpv", MediaAction::stop));
    EXPECT_TRUE(waitForCtl({"status"}, "Stopped"));
    EXPECT_TRUE(media->players().empty());
}

TEST_F(LocalMediaTest, ChangesAndQuittingAreReported) {
    auto mpv = startMpv(true);
    auto heard = std::make_shared<std::atomic<int>>(0);
    media->start([heard] { ++*heard; });
    ctl({"play"});
    EXPECT_TRUE(spinUntil([&] { return *heard > 0; }));
    spinUntil([] { return false; }, 300ms);

    const int before = *heard;
    mpv->quit();
    EXPECT_TRUE(spinUntil([&] { return *heard > before; }));
    EXPECT_TRUE(media->players().empty());
}

TEST(LocalMediaReading, TurnsBusNumbersIntoTheWiresUnits) {
    struct Case {
        double value;
        int64_t percent;
        int64_t millis;
    } cases[] = {{0.5, 50, 0},    {0.999, 99, 0},       {83'499'999, 8'349'999'900, 83'499},
                 {-1.5, -150, 0}, {std::nan(""), 0, 0}, {INFINITY, 0, 0},
                 {1e300, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(MprisLocalMedia::volumePercent(c.value), c.percent) << c.value;
        EXPECT_EQ(MprisLocalMedia::millisFromMicros(c.value), c.millis) << c.value;
    }
}

TEST(LocalMediaSeeking, PositionsFromAPhoneNeverOverflow) {
    constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
    const struct {
        int64_t millis, micros;
    } cases[] = {
        {0, 0},
        {83'500, 83'500'000},
        {-1, 0},
        {std::numeric_limits<int64_t>::min(), 0},
        {kMost / 1000, kMost / 1000 * 1000},
        {kMost / 1000 + 1, kMost / 1000 * 1000},
        {9'300'000'000'000'000, kMost / 1000 * 1000},
        {kMost, kMost / 1000 * 1000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MprisLocalMedia::microsFromMillis(c.millis), c.micros) << c.millis;
}

}  // namespace
}  // namespace pontil

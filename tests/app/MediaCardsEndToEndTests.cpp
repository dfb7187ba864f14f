// The now-playing card between two real `pontil` programs, A and B, each on
// an Xfce desktop of its own in a network namespace of its own, paired by
// seeded trust. mpv plays a file on A's session bus; B's panel, focused on
// A, shows its track, and xdotool clicks B's card as a person would, while
// playerctl reads mpv on A's bus to see what the clicks did.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/MediaPlayers.h"
#include "tests/support/TwoComputers.h"

namespace pontil {
namespace {

using test::AccessibleElement;

class MediaCardsEndToEnd : public test::TwoComputers {
  protected:
    static constexpr int kSeconds = 120;

    void SetUp() override {
        if (!test::Mpv::available()) PONTIL_SKIP() << "mpv and mpv-mpris are not installed";
        if (!test::onPath("playerctl")) PONTIL_SKIP() << "playerctl is not installed";
        TwoComputers::SetUp();
    }

    // What playerctl reads of mpv on A's bus.
    std::string onA(std::vector<std::string> arguments) const {
        return test::playerctl(a->desktop->bus().address(), "mpv", std::move(arguments));
    }
    std::optional<double> positionOnA() const {
        try {
            return std::stod(onA({"position"}));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    // The showing element on B's screen that matches, waited for.
    std::optional<AccessibleElement> onB(
        const std::function<bool(const AccessibleElement&)>& match) {
        std::optional<AccessibleElement> found;
        wait([&] {
            for (const auto& e : b->desktop->elements())
                if (e.shows() && match(e)) {
                    found = e;
                    return true;
                }
            return false;
        });
        return found;
    }
    std::optional<AccessibleElement> namedOnB(const std::string& name) {
        return onB([&](const AccessibleElement& e) { return e.name == name; });
    }
};

TEST_F(MediaCardsEndToEnd, BsPanelShowsAsTrackAndItsClicksPauseAndSeekMpv) {
    const auto song = folder.path() / "song.wav";
    test::writeTaggedWav(song, kSeconds, "Harbour Lights", "The Quay", "Tides");
    test::Mpv mpv(a->desktop->bus().address(), {song}, false);
    ASSERT_TRUE(mpv.ready()) << mpv.transcript();
    ASSERT_EQ(onA({"status"}), "Playing");

    ASSERT_NO_FATAL_FAILURE(startBoth());

    // B's panel is focused on A, its one paired device, and shows mpv's
    // track with the pause button while it plays.
    ASSERT_TRUE(b->openPanel());
    ASSERT_TRUE(namedOnB("Harbour Lights")) << b->describe() << transcripts();
    ASSERT_TRUE(namedOnB("The Quay \u00b7 mpv")) << b->describe();
    auto pause = namedOnB("Pause");
    ASSERT_TRUE(pause) << b->describe();

    b->click(*pause);
    ASSERT_TRUE(wait([&] { return onA({"status"}) == "Paused"; })) << onA({"status"}) << "\n"
                                                                   << transcripts();
    // The state comes back from A: the card now offers play.
    ASSERT_TRUE(namedOnB("Play")) << b->describe();

    // A click three quarters along the track seeks mpv there; paused, mpv
    // stays where it landed.
    auto track = onB([](const AccessibleElement& e) {
        return e.role == "progress bar" && e.name == "Playback position" && e.width > 100;
    });
    ASSERT_TRUE(track) << b->describe();
    const int x = track->x + int(std::lround(track->width * 0.75));
    b->desktop->click(x, track->y + track->height / 2);
    const double wanted = 0.75 * kSeconds;
    std::optional<double> at;
    EXPECT_TRUE(wait([&] {
        at = positionOnA();
        return at && std::abs(*at - wanted) < 1.0;
    })) << "mpv at "
        << (at ? std::to_string(*at) : "?") << ", wanted " << wanted << "\n"
        << transcripts();
    EXPECT_EQ(onA({"status"}), "Paused");
}

}  // namespace
}  // namespace pontil

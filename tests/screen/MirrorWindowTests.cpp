#include <gtest/gtest.h>

#include "Pontil/screen/MirrorSurface.h"
#include "Pontil/screen/MirrorWindowLook.h"
#include "PontilKit/base/ManualMainQueue.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;
using Point = MirrorSurface::Point;
using Mods = MirrorSurface::Modifiers;

// A 400 x 780 view showing a 1080 x 2400 phone: the video is 351 wide,
// letterboxed by 24.5 on each side.
struct SurfaceFixture {
    SurfaceFixture() {
        surface.onInput = [this](const ScreenInput& input) { sent.push_back(input); };
        surface.setViewSize(400, 780);
        surface.setVideoSize({1080, 2400});
    }
    void click(Point at, std::chrono::milliseconds held, std::optional<Point> to = std::nullopt) {
        surface.press(at, 1000ms);
        surface.release(to.value_or(at), 1000ms + held);
    }
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    MirrorSurface surface{queue};
    std::vector<ScreenInput> sent;
};

TEST(MirrorWindowSurface, VideoRectangleIsFittedAndCentred) {
    SurfaceFixture f;
    EXPECT_EQ(f.surface.videoRect(), (MirrorSurface::Rect{24.5, 0, 351, 780}));
    f.surface.setVideoSize({0, 0});
    EXPECT_EQ(f.surface.videoRect(), (MirrorSurface::Rect{0, 0, 400, 780})) << "no size: the view";
}

TEST(MirrorWindowSurface, ClicksAndDrags) {
    struct Case {
        const char* name;
        Point from;
        std::chrono::milliseconds held;
        std::optional<Point> to;
        std::optional<ScreenInput> sent;
    };
    const Case cases[] = {
        {"tap at the centre", {200, 390}, 100ms, std::nullopt, ScreenInput::tap(0.5, 0.5)},
        {"held half a second is a long press",
         {200, 390},
         500ms,
         std::nullopt,
         ScreenInput::longPress(0.5, 0.5)},
        {"a small wobble is still a tap",
         {200, 390},
         100ms,
         Point{203, 394},
         ScreenInput::tap(0.5, 0.5)},
        {"top-left corner", {24.5, 0}, 10ms, std::nullopt, ScreenInput::tap(0, 0)},
        {"bottom-right corner", {375.5, 780}, 10ms, std::nullopt, ScreenInput::tap(1, 1)},
        {"a press in the letterbox is ignored", {10, 390}, 100ms, std::nullopt, std::nullopt},
        {"swipe of 300 ms",
         {200, 195},
         300ms,
         Point{200, 585},
         ScreenInput::swipe(0.5, 0.25, 0.5, 0.75, 300)},
        {"a quick swipe lasts 80 ms",
         {200, 195},
         50ms,
         Point{200, 585},
         ScreenInput::swipe(0.5, 0.25, 0.5, 0.75, 80)},
        {"a slow swipe lasts at most 2000 ms",
         {200, 195},
         3000ms,
         Point{200, 585},
         ScreenInput::swipe(0.5, 0.25, 0.5, 0.75, 2000)},
        {"a release beyond the right edge gives 1",
         {200, 390},
         200ms,
         Point{399, 390},
         ScreenInput::swipe(0.5, 0.5, 1, 0.5, 200)},
    };
    for (const auto& c : cases) {
        SurfaceFixture f;
        f.click(c.from, c.held, c.to);
        if (!c.sent) {
            EXPECT_TRUE(f.sent.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(f.sent.size(), 1u) << c.name;
        EXPECT_EQ(f.sent[0], *c.sent) << c.name;
    }
    SurfaceFixture f;
    f.surface.release({200, 390}, 10ms);
    EXPECT_TRUE(f.sent.empty()) << "a release without a press";
}

TEST(MirrorWindowSurface, RightClickIsBack) {
    SurfaceFixture f;
    f.surface.rightClick();
    EXPECT_EQ(f.sent, std::vector<ScreenInput>{ScreenInput::key("back")});
}

TEST(MirrorWindowSurface, WheelTurnsBecomeOneSwipe) {
    struct Case {
        const char* name;
        std::vector<std::tuple<double, double, bool>> events;
        std::optional<ScreenInput> sent;
    };
    // The video is 780 high and 351 wide here.
    const Case cases[] = {
        {"one line step is 12 points",
         {{0, 1, false}},
         ScreenInput::swipe(0.5, 0.5, 0.5, 0.5 + 12.0 / 780, 250)},
        {"a touchpad's pixels count as they are", {{0, 5, true}}, std::nullopt},
        {"several events within the pause: one swipe",
         {{0, 10, true}, {0, 10, true}, {0, 10, true}},
         ScreenInput::swipe(0.5, 0.5, 0.5, 0.5 + 30.0 / 780, 250)},
        {"a long scroll is clamped",
         {{0, 3000, true}},
         ScreenInput::swipe(0.5, 0.5, 0.5, 0.95, 250)},
        {"and upwards too", {{-3000, -3000, true}}, ScreenInput::swipe(0.5, 0.5, 0.05, 0.05, 250)},
    };
    for (const auto& c : cases) {
        SurfaceFixture f;
        for (auto [dx, dy, precise] : c.events) {
            f.surface.wheel(dx, dy, precise);
            f.queue->advance(40ms);
        }
        EXPECT_TRUE(f.sent.empty()) << c.name << ": nothing before the pause";
        f.queue->advance(80ms);
        if (!c.sent) {
            EXPECT_TRUE(f.sent.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(f.sent.size(), 1u) << c.name;
        EXPECT_EQ(f.sent[0], *c.sent) << c.name;
    }
}

TEST(MirrorWindowKeys, EditingKeysAndShortcuts) {
    struct Case {
        const char* key;
        Mods mods;
        std::optional<ScreenInput::Key> sent;
    };
    const Mods none, shift{.shift = true}, ctrl{.control = true},
        ctrlShift{.shift = true, .control = true};
    const Case cases[] = {
        {"BackSpace", none, ScreenInput::Key{"delete", false}},
        {"Delete", none, ScreenInput::Key{"deleteForward", false}},
        {"BackSpace", ctrl, ScreenInput::Key{"deleteWord", false}},
        {"Return", none, ScreenInput::Key{"enter", false}},
        {"KP_Enter", none, ScreenInput::Key{"enter", false}},
        {"Tab", none, ScreenInput::Key{"tab", false}},
        {"ISO_Left_Tab", shift, ScreenInput::Key{"tab", true}},
        {"Escape", none, ScreenInput::Key{"back", false}},
        {"Left", none, ScreenInput::Key{"left", false}},
        {"Right", shift, ScreenInput::Key{"right", true}},
        {"Up", none, ScreenInput::Key{"up", false}},
        {"Down", shift, ScreenInput::Key{"down", true}},
        {"Left", ctrl, ScreenInput::Key{"wordLeft", false}},
        {"Right", ctrlShift, ScreenInput::Key{"wordRight", true}},
        {"Home", none, ScreenInput::Key{"lineStart", false}},
        {"End", shift, ScreenInput::Key{"lineEnd", true}},
        {"a", ctrl, ScreenInput::Key{"selectAll", false}},
        {"c", ctrl, ScreenInput::Key{"copy", false}},
        {"x", ctrl, ScreenInput::Key{"cut", false}},
        {"Up", ctrl, std::nullopt},
        {"F5", none, std::nullopt},
        {"Left", Mods{.alt = true}, std::nullopt},
        {"q", ctrl, std::nullopt},
    };
    for (const auto& c : cases) {
        SurfaceFixture f;
        bool taken = f.surface.key(c.key, c.mods);
        EXPECT_EQ(taken, c.sent.has_value()) << c.key;
        if (c.sent)
            EXPECT_EQ(f.sent, std::vector<ScreenInput>{ScreenInput{*c.sent}}) << c.key;
        else
            EXPECT_TRUE(f.sent.empty()) << c.key;
    }
}

TEST(MirrorWindowKeys, PasteSendsTheClipboardsText) {
    struct Case {
        const char* name;
        std::optional<std::string> clipboard;
        Mods mods;
        bool taken;
        std::vector<ScreenInput> sent;
    };
    const Case cases[] = {
        {"a word", "hello", {.control = true}, true, {ScreenInput::text("hello")}},
        {"empty clipboard: handled, nothing sent", "", {.control = true}, true, {}},
        {"no clipboard text", std::nullopt, {.control = true}, true, {}},
        {"Ctrl+Shift+V is left to the window",
         "hello",
         {.shift = true, .control = true},
         false,
         {}},
    };
    for (const auto& c : cases) {
        SurfaceFixture f;
        f.surface.clipboard = [&] { return c.clipboard; };
        EXPECT_EQ(f.surface.key("v", c.mods), c.taken) << c.name;
        EXPECT_EQ(f.sent, c.sent) << c.name;
    }
    SurfaceFixture f;
    f.surface.text("");
    f.surface.text("é");
    EXPECT_EQ(f.sent, std::vector<ScreenInput>{ScreenInput::text("é")});
}

TEST(MirrorWindowLook, ByPhase) {
    using P = ScreenPhase;
    namespace L = MirrorWindowLook;
    struct Case {
        P phase;
        bool card;
        std::string_view icon;
        std::string title;
        std::string_view detail;
        bool spinner, tryAgain, controls;
    };
    const Case cases[] = {
        {P::idle, true, "cast", "Not mirroring", "Start it from Mirror in the Pontil menu.", false,
         false, false},
        {P::waiting, true, "cast", "Allow on Pixel 8",
         "Tap the notification on your phone, then \"Start now\".", true, false, false},
        {P::live, false, "cast", "Allow on Pixel 8",
         "Tap the notification on your phone, then \"Start now\".", false, false, true},
        {P::ended, true, "unplug", "Mirroring stopped",
         "Your phone stopped sharing its screen or disconnected.", false, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(L::showsCard(c.phase), c.card);
        EXPECT_EQ(L::cardIcon(c.phase), c.icon);
        EXPECT_EQ(L::cardTitle(c.phase, "Pixel 8"), c.title);
        EXPECT_EQ(L::cardDetail(c.phase), c.detail);
        EXPECT_EQ(L::showsSpinner(c.phase), c.spinner);
        EXPECT_EQ(L::showsTryAgain(c.phase, true), c.tryAgain);
        EXPECT_EQ(L::controlsEnabled(c.phase), c.controls);
    }
    EXPECT_FALSE(L::showsTryAgain(P::ended, false)) << "no phone to try again";
    EXPECT_EQ(L::muteIcon(true), "volume-x");
    EXPECT_EQ(L::muteTip(true), "Play the phone's sound");
    EXPECT_EQ(L::muteIcon(false), "volume-2");
    EXPECT_EQ(L::muteTip(false), "Mute the phone's sound");
}

}  // namespace
}  // namespace pontil

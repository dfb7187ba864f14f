// The remote desktop window's input and texts, without a display: where the
// picture lies, what a click, the wheel and keys (by X key code) send, what
// is let go when the focus leaves, and the status panel's texts.
#include <gtest/gtest.h>

#include <cmath>

#include "Pontil/platform/fake/FakeSystemInput.h"
#include "Pontil/screen/DesktopInput.h"
#include "Pontil/screen/InputInjector.h"
#include "Pontil/screen/MacKeys.h"

namespace pontil {
namespace {

using Button = RemoteInput::MouseButton;
// A pixel of the other computer's screen.
using Pixel = std::pair<long, long>;

// The event's body: what travels, without the packet's id.
std::string bodyOf(const RemoteInput& e) {
    return JSONValue(e.toPacket().body).encoded().value_or("");
}

struct Recorder {
    DesktopInput input;
    std::vector<std::string> sent;
    bool windows = false;
    Recorder() {
        input.send = [this](const RemoteInput& e) { sent.push_back(bodyOf(e)); };
        input.swapsControlAndMeta = [this] { return windows; };
        input.picture = {1920, 1080};
        input.viewWidth = 1000;
        input.viewHeight = 700;
    }
    std::vector<std::string> take() { return std::exchange(sent, {}); }
};

std::string moveTo(double x, double y) {
    return bodyOf(RemoteInput::moveTo(x, y));
}
std::string button(Button b, bool down) {
    return bodyOf(RemoteInput::button(b, down));
}
std::string key(const std::string& name, bool down) {
    return bodyOf(RemoteInput::key(name, down));
}
std::string scroll(double dx, double dy) {
    return bodyOf(RemoteInput::scroll(dx, dy));
}
int code(const char* name) {
    return *MacKeys::code(name);
}

// The pointer's position is the corner of the screen's pixel under it (a
// whole point, or a share of one from a precise pointer); the picture's
// pixel is the one drawn at that pixel's centre.
TEST(RemoteDesktopWindow, ThePictureIsAspectFittedAndPointsAreItsPixelsAsFractions) {
    Recorder r;
    const auto rect = r.input.pictureRect();
    EXPECT_NEAR(rect.x, 0, 1e-9);
    EXPECT_NEAR(rect.y, 68.75, 1e-9);
    EXPECT_NEAR(rect.width, 1000, 1e-9);
    EXPECT_NEAR(rect.height, 562.5, 1e-9);
    struct Case {
        const char* name;
        double x, y, pixelRatio;
        Pixel at;
    } cases[] = {
        {"the middle", 500, 350, 1, {960, 540}},
        {"a precise pointer within the same screen pixel", 500.9, 350.7, 1, {960, 540}},
        {"the black bar above: the top row", 500, 20, 1, {960, 0}},
        {"the screen row over the picture's top edge, whose centre is above it",
         500,
         68,
         1,
         {960, 0}},
        {"the first screen row inside, which shows the second row", 0, 69, 1, {0, 1}},
        {"the bar below: the last pixel", 1000, 690, 1, {1919, 1079}},
        {"two screen pixels a point: the later one's centre", 500.5, 350.5, 2, {961, 541}},
        {"two screen pixels a point: the first one's centre", 500, 350, 2, {960, 540}},
    };
    for (const auto& c : cases) {
        r.input.pixelRatio = c.pixelRatio;
        auto at = r.input.fraction(c.x, c.y);
        ASSERT_TRUE(at) << c.name;
        EXPECT_NEAR(at->first, double(c.at.first) / 1919, 1e-9) << c.name;
        EXPECT_NEAR(at->second, double(c.at.second) / 1079, 1e-9) << c.name;
    }
    r.input.picture = {};
    EXPECT_EQ(r.input.fraction(500, 350), std::nullopt) << "no picture, no position";
}

TEST(RemoteDesktopWindow, ClicksSendThePositionThenTheButton) {
    Recorder r;
    r.input.press(Button::left, 500, 68.75, true);
    r.input.press(Button::left, 500, 20, false);
    const auto top = moveTo(960.0 / 1919, 0);
    EXPECT_EQ(r.take(), (std::vector<std::string>{top, button(Button::left, true), top,
                                                  button(Button::left, false)}));
    r.input.picture = {};
    r.input.press(Button::right, 10, 10, true);
    r.input.move(10, 10);
    EXPECT_EQ(r.take(), std::vector<std::string>{button(Button::right, true)})
        << "without a picture only the button";
}

// The window's input driving the other computer's injector on a recording
// desktop of one screen, sent at the screen's own size unless a test
// changes it.
struct ViewerAndScreen {
    std::shared_ptr<FakeSystemInput> system = std::make_shared<FakeSystemInput>();
    InputInjector injector{system, [] { return std::chrono::steady_clock::now(); }};
    DesktopInput input;
    ViewerAndScreen(int64_t width, int64_t height, double viewWidth, double viewHeight) {
        system->displays = {{0, 0, double(width), double(height)}};
        input.send = [this](const RemoteInput& e) { injector.handle(e, "viewer"); };
        input.picture = {width, height};
        input.viewWidth = viewWidth;
        input.viewHeight = viewHeight;
    }
    // Where a click at the view's point lands, as the X form plays it: the
    // nearest whole pixel.
    Pixel clickAt(double x, double y) {
        input.press(Button::left, x, y, true);
        input.press(Button::left, x, y, false);
        if (!system->at) return {-1, -1};
        return {std::lround(system->at->x), std::lround(system->at->y)};
    }
};

// A click in the window lands, on the other computer, on the pixel of its
// screen drawn on the screen pixel under the pointer, whatever the scale the
// picture is shown at, and the picture's edges reach the screen's. The
// pointer is at whole points, as X gives them: the screen pixel at (343,
// 628) of a 1440 x 900 picture maximized to 1440 x 808 shows (300, 700),
// and its corner lies on (300, 699)'s drawn square.
TEST(RemoteDesktopWindow, AClickLandsOnThePixelDrawnUnderIt) {
    struct Click {
        double x, y;
        Pixel lands;
    };
    struct Case {
        const char* name;
        int64_t width, height;
        double viewWidth, viewHeight;
        std::vector<Click> clicks;
    } cases[] = {
        {"1440 x 900 maximized",
         1440,
         900,
         1440,
         808,
         {{343, 628, {300, 700}}, {163, 539, {100, 600}}, {702, 718, {700, 800}}}},
        {"1440 x 900 at the window's size",
         1440,
         900,
         1100,
         688,
         {{229, 535, {300, 700}},
          {764, 153, {1000, 200}},
          {0, 0, {0, 0}},
          {1099, 687, {1439, 899}}}},
        {"1280 x 800 at the window's size",
         1280,
         800,
         1100,
         688,
         {{859, 516, {1000, 600}}, {258, 602, {300, 700}}, {1099, 687, {1279, 799}}}},
        {"2560 x 1440 shrunk", 2560, 1440, 1100, 700, {{859, 470, {2000, 1000}}}},
        {"1440 x 900 at 1:1",
         1440,
         900,
         1440,
         900,
         {{300, 700, {300, 700}}, {1439, 899, {1439, 899}}}},
        {"1440 x 900 a little enlarged, with bars above and below",
         1440,
         900,
         1500,
         1000,
         {{312, 760, {300, 700}}, {313, 761, {300, 701}}}},
        {"1440 x 900 enlarged twice",
         1440,
         900,
         2880,
         1800,
         {{600, 1400, {300, 700}}, {601, 1401, {300, 700}}, {602, 1402, {301, 701}}}},
        {"1280 x 800 enlarged by half",
         1280,
         800,
         1920,
         1200,
         {{450, 1050, {300, 700}}, {451, 1051, {301, 701}}, {1918, 1198, {1279, 799}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerAndScreen t(c.width, c.height, c.viewWidth, c.viewHeight);
        for (const auto& click : c.clicks)
            EXPECT_EQ(t.clickAt(click.x, click.y), click.lands) << click.x << "," << click.y;
        // Beyond the picture, on the bars or outside the window, the
        // pointer stops at the screen's edges.
        EXPECT_EQ(t.clickAt(-5, -5), (Pixel{0, 0}));
        EXPECT_EQ(t.clickAt(c.viewWidth + 5, c.viewHeight + 5),
                  (Pixel{long(c.width - 1), long(c.height - 1)}));
    }
}

// At 1:1 a pointer at a whole point is on the pixel under it; a picture
// smaller than the screen still reaches the screen's edges.
TEST(RemoteDesktopWindow, WholePointsAtOneToOneAndASmallerPictureReachesTheEdges) {
    ViewerAndScreen t(1440, 900, 1440, 900);
    EXPECT_EQ(t.clickAt(720, 450), (Pixel{720, 450}));

    // The computer sends a picture of half its screen's size.
    t.input.picture = {720, 450};
    EXPECT_EQ(t.clickAt(0, 0), (Pixel{0, 0}));
    EXPECT_EQ(t.clickAt(1439.5, 899.5), (Pixel{1439, 899}));
}

TEST(RemoteDesktopWindow, TheWheelScrollsThirtyALineAndTouchpadsAsTheyAre) {
    struct Case {
        const char* name;
        double angleX, angleY, pixelX, pixelY;
        std::string sent;
    } cases[] = {
        {"one line up", 0, 120, 0, 0, scroll(0, 30)},
        {"one line down", 0, -120, 0, 0, scroll(0, -30)},
        {"one line right: the sign flips", 120, 0, 0, 0, scroll(-30, 0)},
        {"a touchpad, unscaled", 24, 48, 3, -7, scroll(-3, -7)},
    };
    for (const auto& c : cases) {
        Recorder r;
        r.input.wheel(c.angleX, c.angleY, c.pixelX, c.pixelY);
        EXPECT_EQ(r.take(), std::vector<std::string>{c.sent}) << c.name;
    }
}

TEST(RemoteDesktopWindow, KeysTravelByNameWithModifiersFromTheirOwnPresses) {
    struct Case {
        const char* name;
        bool windows;
        std::vector<std::pair<const char*, bool>> presses;
        std::vector<std::string> sent;
    } cases[] = {
        {"Super+C: the key goes up at once, the modifier on release",
         false,
         {{"MetaLeft", true}, {"KeyC", true}, {"KeyC", false}, {"MetaLeft", false}},
         {key("MetaLeft", true), key("KeyC", true), key("KeyC", false), key("MetaLeft", false)}},
        {"left Super to a Windows computer is its Control",
         true,
         {{"MetaLeft", true}, {"MetaLeft", false}},
         {key("ControlLeft", true), key("ControlLeft", false)}},
        {"and Control its Windows key",
         true,
         {{"ControlRight", true}, {"ControlRight", false}},
         {key("MetaRight", true), key("MetaRight", false)}},
        {"Shift+A as pressed",
         false,
         {{"ShiftLeft", true}, {"KeyA", true}, {"KeyA", false}, {"ShiftLeft", false}},
         {key("ShiftLeft", true), key("KeyA", true), key("KeyA", false), key("ShiftLeft", false)}},
        {"a release never pressed here is not sent", false, {{"KeyZ", false}}, {}},
        {"repeats are further presses",
         false,
         {{"KeyX", true}, {"KeyX", true}, {"KeyX", false}},
         {key("KeyX", true), key("KeyX", true), key("KeyX", false)}},
    };
    for (const auto& c : cases) {
        Recorder r;
        r.windows = c.windows;
        for (auto [name, down] : c.presses) r.input.key(code(name), down);
        EXPECT_EQ(r.take(), c.sent) << c.name;
    }
    Recorder r;
    r.input.key(999, true);
    EXPECT_TRUE(r.take().empty()) << "a key without a name is swallowed";
}

TEST(RemoteDesktopWindow, LeavingTheWindowLetsGoOfKeysThenButtons) {
    Recorder r;
    r.input.key(code("KeyA"), true);
    r.input.press(Button::left, 500, 350, true);
    r.take();
    r.input.releaseAll();
    EXPECT_EQ(r.take(),
              (std::vector<std::string>{key("KeyA", false), button(Button::left, false)}));
    r.input.releaseAll();
    EXPECT_TRUE(r.take().empty()) << "nothing is held any more";
}

TEST(RemoteDesktopWindow, StatusTexts) {
    using namespace RemoteDesktopWindowLook;
    struct Case {
        ScreenPhase phase;
        bool picture;
        std::string title, hint;
        bool shows, tryAgain;
    } cases[] = {
        {ScreenPhase::idle, false, "Not connected", "Start it from View screen in the Pontil menu.",
         true, false},
        {ScreenPhase::waiting, false, "Connecting to Studio", "Connecting…", true, false},
        {ScreenPhase::live, false, "Connecting to Studio", "Connecting…", true, false},
        {ScreenPhase::live, true, "Connecting to Studio", "Connecting…", false, false},
        {ScreenPhase::ended, true, "Screen sharing stopped",
         "Studio stopped sharing. It needs an X11 session and \"Let my devices "
         "control this computer\" on.",
         true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(statusTitle(c.phase, "Studio"), c.title);
        EXPECT_EQ(statusHint(c.phase, "Studio"), c.hint);
        EXPECT_EQ(showsStatus(c.phase, c.picture), c.shows) << c.title;
        EXPECT_EQ(offersTryAgain(c.phase, true), c.tryAgain) << c.title;
    }
    EXPECT_FALSE(offersTryAgain(ScreenPhase::ended, false));
    EXPECT_EQ(title("Studio"), "Studio's screen");
}

}  // namespace
}  // namespace pontil

// The capture over a recording desktop: when a push crosses, how each local
// event goes out while controlling, the Escape rule, and that every way out
// of controlling gives the keyboard and mouse back.
#include <gtest/gtest.h>

#include <set>

#include "Pontil/platform/fake/CapturingLogSink.h"
#include "Pontil/platform/fake/FakeSystemInput.h"
#include "Pontil/screen/InputCapture.h"

namespace pontil {
namespace input_capture_tests {
namespace {

using namespace std::chrono_literals;
using Event = SystemInput::Event;
using Kind = Event::Kind;
using Button = RemoteInput::MouseButton;

Event motion(double x, double y, double dx, double dy) {
    return {Kind::motion, {x, y}, dx, dy, 0};
}
Event button(int code, bool down) {
    return {down ? Kind::press : Kind::release, {}, 0, 0, code};
}
Event key(int code, bool down) {
    return {down ? Kind::keyPress : Kind::keyRelease, {}, 0, 0, code};
}

constexpr int kEscape = 9;

// One capture on a 1920 x 1080 desktop with a clock the test moves; devices
// in `refusing` fail every send.
class CaptureBench {
  public:
    CaptureBench() {
        capture = std::make_unique<InputCapture>(
            system, [this] { return now; }, log);
        capture->edges = [this] { return layout; };
        capture->isControlled = [this] { return controlled; };
        capture->send = [this](const std::string& id, const RemoteInput& input) {
            sent.emplace_back(id, input);
            return !refusing.contains(id);
        };
        capture->onChange = [this](const std::optional<std::string>& id) { changes.push_back(id); };
    }
    // Watching, and controlling "B" beyond the right edge.
    void cross() {
        layout = {{"B", ScreenEdge::right}};
        ASSERT_TRUE(capture->start());
        system->play(motion(1919, 540, 5, 0));
        ASSERT_EQ(capture->remoteId(), "B");
        sent.clear();
        system->calls.clear();
        changes.clear();
    }
    std::vector<RemoteInput> inputsTo(const std::string& id) const {
        std::vector<RemoteInput> out;
        for (const auto& [to, input] : sent)
            if (to == id) out.push_back(input);
        return out;
    }

    std::shared_ptr<FakeSystemInput> system = std::make_shared<FakeSystemInput>();
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    InputCapture::Edges layout;
    bool controlled = false;
    std::set<std::string> refusing;
    std::vector<std::pair<std::string, RemoteInput>> sent;
    std::vector<std::optional<std::string>> changes;
    std::unique_ptr<InputCapture> capture;
};

TEST(InputCaptureCrossing, OnlyAPushTowardsASavedEdgeCrosses) {
    const double mid = 540.0 / 1079;
    struct Case {
        const char* what;
        InputCapture::Edges layout;
        Event move;
        std::optional<std::string> target;
        std::optional<RemoteInput> enter;
    } cases[] = {
        {"right",
         {{"B", ScreenEdge::right}},
         motion(1919, 540, 5, 0),
         "B",
         RemoteInput::enter(ScreenEdge::left, mid, "macos")},
        {"left",
         {{"B", ScreenEdge::left}},
         motion(0, 540, -3, 1),
         "B",
         RemoteInput::enter(ScreenEdge::right, mid, "macos")},
        {"top",
         {{"B", ScreenEdge::top}},
         motion(1919, 0, 0, -1),
         "B",
         RemoteInput::enter(ScreenEdge::bottom, 1, "macos")},
        {"bottom",
         {{"B", ScreenEdge::bottom}},
         motion(0, 1079, 0, 2),
         "B",
         RemoteInput::enter(ScreenEdge::top, 0, "macos")},
        {"along the edge",
         {{"B", ScreenEdge::right}},
         motion(1919, 540, 0, 5),
         std::nullopt,
         std::nullopt},
        {"away from the edge",
         {{"B", ScreenEdge::right}},
         motion(1919, 540, -5, 0),
         std::nullopt,
         std::nullopt},
        {"short of the edge",
         {{"B", ScreenEdge::right}},
         motion(1918, 540, 5, 0),
         std::nullopt,
         std::nullopt},
        {"an edge nobody is at",
         {{"B", ScreenEdge::left}},
         motion(1919, 540, 5, 0),
         std::nullopt,
         std::nullopt},
        {"a corner: the first in the layout's order",
         {{"A", ScreenEdge::top}, {"B", ScreenEdge::right}},
         motion(1919, 0, 4, -4),
         "A",
         RemoteInput::enter(ScreenEdge::bottom, 1, "macos")},
        {"the corner the other way round",
         {{"B", ScreenEdge::right}, {"A", ScreenEdge::top}},
         motion(1919, 0, 4, -4),
         "B",
         RemoteInput::enter(ScreenEdge::left, 0, "macos")},
    };
    for (const auto& c : cases) {
        CaptureBench t;
        t.layout = c.layout;
        ASSERT_TRUE(t.capture->start());
        t.system->play(c.move);
        EXPECT_EQ(t.capture->remoteId(), c.target) << c.what;
        if (!c.target) {
            EXPECT_TRUE(t.sent.empty()) << c.what;
            EXPECT_FALSE(t.system->grabbed) << c.what;
            continue;
        }
        ASSERT_EQ(t.sent.size(), 1u) << c.what;
        EXPECT_EQ(t.sent[0].first, *c.target) << c.what;
        EXPECT_EQ(t.sent[0].second, *c.enter) << c.what;
        EXPECT_TRUE(t.system->grabbed) << c.what;
        EXPECT_EQ(t.changes, (std::vector<std::optional<std::string>>{c.target})) << c.what;
    }
}

TEST(InputCaptureCrossing, TwoDevicesAtOneEdgeAreTriedInTheLayoutsOrder) {
    CaptureBench t;
    t.layout = {{"A", ScreenEdge::right}, {"B", ScreenEdge::right}, {"C", ScreenEdge::left}};
    t.refusing = {"A"};
    ASSERT_TRUE(t.capture->start());
    t.system->play(motion(1919, 100, 1, 0));
    EXPECT_EQ(t.capture->remoteId(), "B");
    ASSERT_EQ(t.sent.size(), 2u);
    EXPECT_EQ(t.sent[0].first, "A");
    EXPECT_EQ(t.sent[1].first, "B");
    EXPECT_EQ(t.log->count("Keyboard and mouse moved to another computer"), 1u);

    // Nobody takes it: the grab is given back and nothing changed.
    CaptureBench none;
    none.layout = {{"A", ScreenEdge::right}, {"B", ScreenEdge::right}};
    none.refusing = {"A", "B"};
    ASSERT_TRUE(none.capture->start());
    none.system->play(motion(1919, 100, 1, 0));
    EXPECT_EQ(none.capture->remoteId(), std::nullopt);
    EXPECT_FALSE(none.system->grabbed);
    EXPECT_TRUE(none.changes.empty());
}

TEST(InputCaptureCrossing, NoCrossingWhileControlledOrWhileAnotherProgramHoldsTheInput) {
    CaptureBench t;
    t.layout = {{"B", ScreenEdge::right}};
    ASSERT_TRUE(t.capture->start());
    t.controlled = true;
    t.system->play(motion(1919, 540, 5, 0));
    EXPECT_EQ(t.capture->remoteId(), std::nullopt);

    // A menu holding the pointer: nothing is sent, so nothing goes two ways.
    t.controlled = false;
    t.system->grabbable = false;
    t.system->play(motion(1919, 540, 5, 0));
    EXPECT_EQ(t.capture->remoteId(), std::nullopt);
    EXPECT_TRUE(t.sent.empty());
}

TEST(InputCaptureCrossing, AfterAReturnPushesWithinTheGuardDoNotCross) {
    CaptureBench t;
    t.cross();
    t.capture->returnHere(ScreenEdge::Point{1913, 300});
    EXPECT_EQ(t.system->at, (SystemInput::Point{1913, 300}));
    t.sent.clear();
    t.now += 400ms;
    t.system->play(motion(1919, 300, 5, 0));
    EXPECT_EQ(t.capture->remoteId(), std::nullopt);
    EXPECT_TRUE(t.sent.empty());
    t.now += 1ms;
    t.system->play(motion(1919, 300, 5, 0));
    EXPECT_EQ(t.capture->remoteId(), "B");
}

TEST(InputCaptureControl, EachEventGoesOutTranslated) {
    // X buttons: 1 left, 2 middle, 3 right, 4-7 the wheel, 8 and on extra.
    struct Case {
        const char* what;
        Event event;
        std::optional<RemoteInput> sent;
    } cases[] = {
        {"motion", motion(1919, 540, 3, -4), RemoteInput::move(3, -4)},
        {"left down", button(1, true), RemoteInput::button(Button::left, true)},
        {"left up", button(1, false), RemoteInput::button(Button::left, false)},
        {"right down", button(3, true), RemoteInput::button(Button::right, true)},
        {"middle up", button(2, false), RemoteInput::button(Button::middle, false)},
        {"an extra button", button(8, true), RemoteInput::button(Button::middle, true)},
        {"wheel up", button(4, true), RemoteInput::scroll(0, 30)},
        {"wheel down", button(5, true), RemoteInput::scroll(0, -30)},
        {"wheel left", button(6, true), RemoteInput::scroll(-30, 0)},
        {"wheel right", button(7, true), RemoteInput::scroll(30, 0)},
        {"a wheel click's release", button(4, false), std::nullopt},
        {"a key", key(38, true), RemoteInput::key("KeyA", true)},
        {"its release", key(38, false), RemoteInput::key("KeyA", false)},
        {"a modifier", key(133, true), RemoteInput::key("MetaLeft", true)},
        {"the menu key", key(135, true), std::nullopt},
        {"a volume key", key(123, true), std::nullopt},
    };
    for (const auto& c : cases) {
        CaptureBench t;
        t.cross();
        t.system->play(c.event);
        if (c.sent)
            EXPECT_EQ(t.inputsTo("B"), std::vector<RemoteInput>{*c.sent}) << c.what;
        else
            EXPECT_TRUE(t.sent.empty()) << c.what;
        EXPECT_EQ(t.capture->remoteId(), "B") << c.what;
        EXPECT_TRUE(t.system->calls.empty()) << c.what << ": nothing is replayed here";
    }
}

TEST(InputCaptureControl, ModifiersGoAsTheirOwnPressesAndReleases) {
    CaptureBench t;
    t.cross();
    // Both Shift keys held, the left one let go first: the right one stays
    // held on the target and the left one is released, never pressed again.
    for (auto e : {key(50, true), key(62, true), key(50, false), key(62, false), key(66, true),
                   key(66, false)})
        t.system->play(e);
    EXPECT_EQ(t.inputsTo("B"),
              (std::vector<RemoteInput>{
                  RemoteInput::key("ShiftLeft", true), RemoteInput::key("ShiftRight", true),
                  RemoteInput::key("ShiftLeft", false), RemoteInput::key("ShiftRight", false),
                  RemoteInput::key("CapsLock", true), RemoteInput::key("CapsLock", false)}));
}

TEST(InputCaptureControl, EscapeThreeTimesWithinASecondComesBack) {
    const auto down = RemoteInput::key("Escape", true), up = RemoteInput::key("Escape", false);
    struct Case {
        const char* what;
        std::vector<std::chrono::milliseconds> presses;
        bool back;
        std::vector<RemoteInput> sent;
    } cases[] = {
        {"three quick presses",
         {0ms, 300ms, 600ms},
         true,
         {down, up, down, up, RemoteInput::release()}},
        {"the third a second after the first",
         {0ms, 300ms, 1000ms},
         false,
         {down, up, down, up, down, up}},
        {"two then a late third", {0ms, 300ms, 1200ms}, false, {down, up, down, up, down, up}},
        {"a late third, then a fourth soon after",
         {0ms, 300ms, 1200ms, 1250ms},
         true,
         {down, up, down, up, down, up, RemoteInput::release()}},
    };
    for (const auto& c : cases) {
        CaptureBench t;
        t.cross();
        const auto start = t.now;
        for (auto at : c.presses) {
            t.now = start + at;
            t.system->play(key(kEscape, true));
            t.system->play(key(kEscape, false));
        }
        EXPECT_EQ(t.capture->remoteId().has_value(), !c.back) << c.what;
        EXPECT_EQ(t.inputsTo("B"), c.sent) << c.what;
        EXPECT_EQ(t.system->grabbed, !c.back) << c.what;
    }
}

TEST(InputCaptureControl, EveryWayOutGivesTheKeyboardAndMouseBack) {
    struct Case {
        const char* what;
        std::function<void(CaptureBench&)> exit;
        std::vector<std::string> calls;
        bool watching;
    } cases[] = {
        {"a leave's point",
         [](auto& t) {
             t.capture->returnHere(ScreenEdge::Point{1913, 20});
         },
         {"ungrab", "warp 1913,20"},
         true},
        {"no point: where it crossed",
         [](auto& t) { t.capture->returnHere(std::nullopt); },
         {"ungrab", "warp 1919,540"},
         true},
        {"a failed send, whose event this computer then gets",
         [](auto& t) {
             t.refusing.insert("B");
             t.system->play(button(1, true));
         },
         {"ungrab", "warp 1919,540", "replay button 1 down"},
         true},
        {"stop", [](auto& t) { t.capture->stop(); }, {"ungrab", "warp 1919,540", "unwatch"}, false},
        {"the display lost", [](auto& t) { t.system->lose(); }, {"ungrab", "warp 1919,540"}, false},
        {"the end of the capture",
         [](auto& t) { t.capture.reset(); },
         {"ungrab", "warp 1919,540", "unwatch"},
         false},
    };
    for (const auto& c : cases) {
        CaptureBench t;
        t.cross();
        c.exit(t);
        EXPECT_EQ(t.system->calls, c.calls) << c.what;
        EXPECT_FALSE(t.system->grabbed) << c.what;
        EXPECT_EQ(t.changes, (std::vector<std::optional<std::string>>{std::nullopt})) << c.what;
        ASSERT_FALSE(t.sent.empty()) << c.what;
        EXPECT_EQ(t.sent.back(), std::make_pair(std::string("B"), RemoteInput::release()))
            << c.what;
        EXPECT_EQ(t.log->count("Keyboard and mouse are back on this computer"), 1u) << c.what;
        if (t.capture) {
            EXPECT_EQ(t.capture->remoteId(), std::nullopt) << c.what;
            EXPECT_EQ(t.capture->watching(), c.watching) << c.what;
        }
    }
}

TEST(InputCaptureControl, LosingTheDisplayEndsWatchingWithAnError) {
    CaptureBench t;
    t.cross();
    t.system->lose();
    EXPECT_FALSE(t.capture->watching());
    EXPECT_EQ(t.log->count("Could not watch the keyboard and mouse"), 1u);
    // A later start watches again once there is a display.
    EXPECT_TRUE(t.capture->start());
}

TEST(InputCaptureStart, WatchesOnceAndSaysWhyNot) {
    CaptureBench t;
    EXPECT_TRUE(t.capture->start());
    EXPECT_TRUE(t.capture->start());
    EXPECT_EQ(t.system->calls, std::vector<std::string>{"watch"});

    // No X display with the extensions: no watching, nothing logged.
    CaptureBench wayland;
    wayland.system->allowed = false;
    EXPECT_FALSE(wayland.capture->start());
    EXPECT_TRUE(wayland.log->lines().empty());

    CaptureBench refused;
    refused.system->watchable = false;
    EXPECT_FALSE(refused.capture->start());
    EXPECT_EQ(refused.log->messages(LogLevel::error),
              std::vector<std::string>{"Could not watch the keyboard and mouse"});
}

}  // namespace
}  // namespace input_capture_tests
}  // namespace pontil

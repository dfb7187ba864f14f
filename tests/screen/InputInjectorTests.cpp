// The injector over a recording desktop: where the pointer lands and stays,
// leaving through the entry edge, click counts, keys and their masks, text,
// the wheel, and sessions taken over or ended with everything let go.
#include <gtest/gtest.h>

#include "Pontil/platform/fake/FakeSystemInput.h"
#include "Pontil/screen/InputInjector.h"

namespace pontil {
namespace input_injector_tests {
namespace {

using namespace std::chrono_literals;
using Button = RemoteInput::MouseButton;
using Calls = std::vector<std::string>;

// One injector on a 1920 x 1080 desktop with a clock the test moves.
class InjectorBench {
  public:
    InjectorBench() {
        injector.send = [this](const std::string& id, const RemoteInput& input) {
            sent.emplace_back(id, input);
            return true;
        };
        injector.onChange = [this](const std::optional<std::string>& id) { changes.push_back(id); };
    }
    void from(const std::string& device, const RemoteInput& input) {
        injector.handle(input, device);
    }
    // "A" entered at the left edge, half way down; calls so far cleared.
    void enterLeft(const std::string& device = "A") {
        from(device, RemoteInput::enter(ScreenEdge::left, 0.5, "macos"));
        system->calls.clear();
    }
    Calls take() { return std::exchange(system->calls, {}); }

    std::shared_ptr<FakeSystemInput> system = std::make_shared<FakeSystemInput>();
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    InputInjector injector{system, [this] { return now; }};
    std::vector<std::pair<std::string, RemoteInput>> sent;
    std::vector<std::optional<std::string>> changes;
};

TEST(InputInjectorPointer, EnterPutsThePointerSixPointsInside) {
    struct Case {
        ScreenEdge edge;
        double position;
        const char* move;
    } cases[] = {
        {ScreenEdge::left, 0.5, "move 6,539.5 f0"},  {ScreenEdge::right, 0.5, "move 1913,539.5 f0"},
        {ScreenEdge::top, 0.25, "move 479.75,6 f0"}, {ScreenEdge::bottom, 1, "move 1919,1073 f0"},
        {ScreenEdge::left, 7, "move 6,1079 f0"},
    };
    for (const auto& c : cases) {
        InjectorBench t;
        t.from("A", RemoteInput::enter(c.edge, c.position, "macos"));
        EXPECT_EQ(t.take(), Calls{c.move}) << c.edge.rawValue();
        EXPECT_EQ(t.injector.controllerId(), "A");
        EXPECT_EQ(t.injector.entry(), c.edge);
        EXPECT_EQ(t.changes, (std::vector<std::optional<std::string>>{"A"}));
    }
}

TEST(InputInjectorPointer, MovesStayInsideTheDesktopButForTheEntryEdge) {
    struct Case {
        const char* what;
        double dx, dy;
        const char* move;
    } cases[] = {
        {"a move", 10, -20, "move 16,519.5 f0"},
        {"beyond the right edge", 5000, 0, "move 1919,539.5 f0"},
        {"beyond the top", 0, -5000, "move 6,0 f0"},
        {"beyond the bottom", 3, 5000, "move 9,1079 f0"},
        {"along the entry edge", 0, 12, "move 6,551.5 f0"},
    };
    for (const auto& c : cases) {
        InjectorBench t;
        t.enterLeft();
        t.from("A", RemoteInput::move(c.dx, c.dy));
        EXPECT_EQ(t.take(), Calls{c.move}) << c.what;
        EXPECT_TRUE(t.sent.empty()) << c.what;
    }
}

TEST(InputInjectorPointer, LeavingThroughTheEntryEdgeTellsTheControllerAndLetsGo) {
    InjectorBench t;
    t.enterLeft();
    t.from("A", RemoteInput::button(Button::left, true));
    t.from("A", RemoteInput::key("ShiftLeft", true));
    t.take();
    // From (6, 539.5) by (-10, -100): out at (-4, 439.5), unclamped.
    t.from("A", RemoteInput::move(-10, -100));
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(t.sent[0].first, "A");
    EXPECT_EQ(t.sent[0].second, RemoteInput::leave(ScreenEdge::left, 439.5 / 1079));
    EXPECT_EQ(t.take(), (Calls{"up 1 c1 f1", "key 50 up f0"}));
    EXPECT_EQ(t.injector.controllerId(), std::nullopt);
    EXPECT_EQ(t.changes.back(), std::nullopt);

    // The session is over: the device's later input is ignored.
    t.from("A", RemoteInput::move(10, 10));
    t.from("A", RemoteInput::key("KeyA", true));
    EXPECT_TRUE(t.take().empty());
}

TEST(InputInjectorPointer, MoveToIsOnTheMainDisplayAndStartsASession) {
    InjectorBench t;
    t.system->displays = {{1920, 0, 1280, 1024}, {0, 0, 1920, 1080}};
    t.from("V", RemoteInput::moveTo(0.5, 1));
    EXPECT_EQ(t.take(), Calls{"move 2559.5,1023 f0"});
    EXPECT_EQ(t.injector.controllerId(), "V");
    EXPECT_EQ(t.injector.entry(), std::nullopt);
    // No entry edge: no way out by an edge.
    t.from("V", RemoteInput::move(-10000, 0));
    EXPECT_EQ(t.take(), Calls{"move 0,1023 f0"});
    EXPECT_EQ(t.injector.controllerId(), "V");
}

TEST(InputInjectorButtons, ClickCountsFollowTimeAndPlace) {
    struct Case {
        const char* what;
        std::chrono::milliseconds gap;
        double dx;
        Calls third;
    } cases[] = {
        {"a third click", 100ms, 0, {"down 1 c3 f0", "up 1 c3 f0"}},
        {"five points away", 100ms, 5, {"down 1 c1 f0", "up 1 c1 f0"}},
        {"just under five points away", 100ms, 4.9, {"down 1 c3 f0", "up 1 c3 f0"}},
        {"after the double-click interval", 400ms, 0, {"down 1 c1 f0", "up 1 c1 f0"}},
    };
    for (const auto& c : cases) {
        InjectorBench t;
        t.enterLeft();
        auto click = [&] {
            t.from("A", RemoteInput::button(Button::left, true));
            t.from("A", RemoteInput::button(Button::left, false));
        };
        click();
        t.now += 100ms;
        click();
        EXPECT_EQ(t.take(), (Calls{"down 1 c1 f0", "up 1 c1 f0", "down 1 c2 f0", "up 1 c2 f0"}))
            << c.what;
        t.now += c.gap;
        if (c.dx != 0) t.from("A", RemoteInput::move(c.dx, 0));
        t.take();
        click();
        EXPECT_EQ(t.take(), c.third) << c.what;
    }
}

TEST(InputInjectorButtons, ButtonNumbersAndAnotherButtonRestartsTheCount) {
    InjectorBench t;
    t.enterLeft();
    t.from("A", RemoteInput::button(Button::left, true));
    t.from("A", RemoteInput::button(Button::right, true));
    t.from("A", RemoteInput::button(Button::middle, true));
    EXPECT_EQ(t.take(), (Calls{"down 1 c1 f0", "down 3 c1 f0", "down 2 c1 f0"}));
}

TEST(InputInjectorWheel, PixelsBecomeClicksWithTheRestKept) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> scrolls;
        Calls clicks;
    } cases[] = {
        {"up", {{0, 30}}, {"down 4 c1 f0", "up 4 c1 f0"}},
        {"down, two clicks",
         {{0, -60}},
         {"down 5 c1 f0", "up 5 c1 f0", "down 5 c1 f0", "up 5 c1 f0"}},
        {"left", {{-30, 0}}, {"down 6 c1 f0", "up 6 c1 f0"}},
        {"right", {{30, 0}}, {"down 7 c1 f0", "up 7 c1 f0"}},
        {"short of a click", {{0, 29}}, {}},
        {"the rest carried over", {{0, 20}, {0, 20}}, {"down 4 c1 f0", "up 4 c1 f0"}},
        {"halves round away from zero",
         {{0, 14.5}, {0, 14.5}, {0, 0.4}},
         {"down 4 c1 f0", "up 4 c1 f0"}},
        {"back the other way cancels", {{0, 20}, {0, -20}, {0, 20}}, {}},
    };
    for (const auto& c : cases) {
        InjectorBench t;
        t.enterLeft();
        for (auto [dx, dy] : c.scrolls) t.from("A", RemoteInput::scroll(dx, dy));
        EXPECT_EQ(t.take(), c.clicks) << c.what;
    }
}

TEST(InputInjectorKeys, ModifierMasksGoWithTheKeys) {
    InjectorBench t;
    t.enterLeft();
    for (auto [name, down] : std::vector<std::pair<std::string, bool>>{{"ShiftLeft", true},
                                                                       {"KeyA", true},
                                                                       {"KeyA", false},
                                                                       {"ShiftLeft", false},
                                                                       {"CapsLock", true},
                                                                       {"CapsLock", false},
                                                                       {"ContextMenu", true}})
        t.from("A", RemoteInput::key(name, down));
    EXPECT_EQ(t.take(), (Calls{"key 50 down f1", "key 38 down f1", "key 38 up f1", "key 50 up f0",
                               "key 66 down f0", "key 66 up f0"}));
}

TEST(InputInjectorKeys, AWindowsControllerHasControlAndMetaSwapped) {
    struct Case {
        const char* platform;
        Calls keys;
    } cases[] = {
        {"windows",
         {"key 133 down f64", "key 37 down f68", "key 134 down f68", "key 105 down f68"}},
        {"macos", {"key 37 down f4", "key 133 down f68", "key 105 down f68", "key 134 down f68"}},
        {"Windows", {"key 37 down f4", "key 133 down f68", "key 105 down f68", "key 134 down f68"}},
    };
    for (const auto& c : cases) {
        InjectorBench t;
        t.from("W", RemoteInput::begin(c.platform, true));
        t.take();
        for (auto name : {"ControlLeft", "MetaLeft", "ControlRight", "MetaRight"})
            t.from("W", RemoteInput::key(name, true));
        EXPECT_EQ(t.take(), c.keys) << c.platform;
    }
}

TEST(InputInjectorKeys, TextIsTypedWithLineBreaksAsReturn) {
    struct Case {
        const char* text;
        Calls typed;
    } cases[] = {
        {"a\nb", {"type 61", "key 36 down f0", "key 36 up f0", "type 62"}},
        {"a\r\nb", {"type 61", "key 36 down f0", "key 36 up f0", "type 62"}},
        {"\r\r", {"key 36 down f0", "key 36 up f0", "key 36 down f0", "key 36 up f0"}},
        {"\xe2\x80\xa8", {"key 36 down f0", "key 36 up f0"}},
        {"\xc3\xa9\xf0\x9f\x98\x80", {"type e9", "type 1f600"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        InjectorBench t;
        t.enterLeft();
        t.from("A", RemoteInput::text(c.text));
        EXPECT_EQ(t.take(), c.typed) << c.text;
    }
}

TEST(InputInjectorKeys, MediaKeysGoByKeysymAndAreNotHeld) {
    InjectorBench t;
    t.enterLeft();
    t.from("A", RemoteInput::key("AudioVolumeUp", true));
    EXPECT_EQ(t.take(), Calls{"keysym 1008ff13 down"});
    t.injector.end();
    EXPECT_TRUE(t.take().empty());
}

TEST(InputInjectorSessions, InputFromAnotherDeviceIsIgnored) {
    InjectorBench t;
    t.enterLeft("A");
    for (const auto& input :
         {RemoteInput::move(5, 5), RemoteInput::button(Button::left, true),
          RemoteInput::scroll(0, 90), RemoteInput::key("KeyA", true), RemoteInput::text("x"),
          RemoteInput::release(), RemoteInput::leave(ScreenEdge::left, 0.5)})
        t.from("B", input);
    EXPECT_TRUE(t.take().empty());
    EXPECT_EQ(t.injector.controllerId(), "A");
}

TEST(InputInjectorSessions, AnotherDevicesMoveToTakesOverAfterLettingGo) {
    InjectorBench t;
    t.enterLeft("A");
    t.from("A", RemoteInput::key("KeyA", true));
    t.from("A", RemoteInput::button(Button::right, true));
    t.take();
    t.from("B", RemoteInput::moveTo(0, 0));
    EXPECT_EQ(t.take(), (Calls{"up 3 c1 f0", "key 38 up f0", "move 0,0 f0"}));
    EXPECT_EQ(t.injector.controllerId(), "B");
    EXPECT_EQ(t.changes, (std::vector<std::optional<std::string>>{"A", std::nullopt, "B"}));
}

TEST(InputInjectorSessions, EndAndReleaseLetGoOfEverything) {
    for (bool byRelease : {false, true}) {
        InjectorBench t;
        t.enterLeft("A");
        t.from("A", RemoteInput::key("ControlLeft", true));
        t.from("A", RemoteInput::key("KeyC", true));
        t.from("A", RemoteInput::button(Button::left, true));
        t.from("A", RemoteInput::button(Button::middle, true));
        t.take();
        if (byRelease)
            t.from("A", RemoteInput::release());
        else
            t.injector.end();
        EXPECT_EQ(t.take(), (Calls{"up 1 c1 f4", "up 2 c1 f4", "key 37 up f0", "key 54 up f0"}));
        EXPECT_EQ(t.injector.controllerId(), std::nullopt);
        EXPECT_EQ(t.injector.flags(), 0u);
        // Nothing is held any more: a second end lets go of nothing.
        t.injector.end();
        EXPECT_TRUE(t.take().empty());
    }
}

}  // namespace
}  // namespace input_injector_tests
}  // namespace pontil

// Keyboard and mouse sharing between two real `pontil` programs, A and B,
// each on an Xfce desktop of its own in a network namespace of its own,
// paired by seeded trust. xdotool plays the person at A's keyboard and
// mouse; a reader client on each display holds the focus and writes down
// what reaches it; the cards are read the way a screen reader reads them.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PontilKit/base/Defaults.h"
#include "tests/support/TwoComputers.h"

// Xlib's macros (Status, Bool, None) break other headers: it comes last.
#include "tests/support/ReaderClient.h"

namespace pontil {
namespace {

using test::DesktopComputer;
using test::output;

using Reader = test::ReaderClient;

class InputShareEndToEnd : public test::TwoComputers {
  protected:
    void SetUp() override {
        TwoComputers::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        idOfB = Defaults::atPath(b->program->settingsFile())->string("deviceId").value_or("");
        ASSERT_FALSE(idOfB.empty());
    }

    // The person's hand on A.
    void onA(const std::string& command) const {
        output(a->desktop->display().env() + " xdotool " + command);
    }
    // "x:1273 y:400 screen:0 window:…" -> "1273,400".
    static std::string pointer(const DesktopComputer& computer) {
        auto line = output(computer.desktop->display().env() + " xdotool getmouselocation");
        int x = -1, y = -1;
        std::sscanf(line.c_str(), "x:%d y:%d", &x, &y);
        return std::to_string(x) + "," + std::to_string(y);
    }
    // Pushes A's pointer against its right edge, half way down (400 of
    // 800), with a move towards the edge as a mouse makes it.
    void pushRight() {
        onA("mousemove --sync 1270 400");
        onA("mousemove_relative 30 0");
    }
    // Pushes until the crossing numbered `count` happened: a push within
    // 0.4 s of a return does not count, so one push may not do.
    bool crossing(size_t count) {
        for (int attempt = 0; attempt < 45; ++attempt) {
            pushRight();
            if (test::waitUntil(
                    {a->program.get(), b->program.get()}, [&] { return crossings() >= count; },
                    std::chrono::seconds(2)))
                return crossings() == count;
        }
        return false;
    }
    size_t countOnA(const std::string& text) const {
        const auto& lines = a->program->lines();
        return size_t(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
    }
    size_t crossings() const { return countOnA("Keyboard and mouse moved to another"); }
    // Whether A's pointer is free again, or is at `at`. The program ungrabs
    // and moves the pointer with requests it sends before it says it is
    // back, and a loaded X server may take the test's own request first: a
    // moment's wait, but a grab that stays (or a pointer left elsewhere)
    // still fails.
    bool freedOnA(Reader& reader) {
        return wait([&] { return !reader.pointerTaken(); });
    }
    bool pointerOnA(const std::string& at) {
        return wait([&] { return pointer(*a) == at; });
    }
    size_t returns() const { return countOnA("Keyboard and mouse are back"); }

    std::string idOfB;
};

// A target that does not let others drive it sends the pointer straight
// back by the edge it came in by: A's keyboard and mouse are A's again at
// once, with no Escapes, and B gets nothing.
TEST_F(InputShareEndToEnd, ATargetThatDoesNotAllowItSendsThePointerStraightBack) {
    Defaults::atPath(a->program->settingsFile())
        ->set("inputEdges", JSONValue(JSONObject{{idOfB, JSONValue("right")}}));
    ASSERT_NO_FATAL_FAILURE(startBoth());
    Reader readerA(displayOf(*a));
    Reader readerB(displayOf(*b));
    ASSERT_TRUE(readerA.open() && readerB.open());
    const std::string before = pointer(*b);
    readerA.take();

    // Timed from the push that crossed, so the figure includes the push.
    auto pushed = std::chrono::steady_clock::now();
    for (int attempt = 0; attempt < 45 && crossings() == 0; ++attempt) {
        pushed = std::chrono::steady_clock::now();
        pushRight();
        test::waitUntil(
            {a->program.get(), b->program.get()}, [&] { return crossings() >= 1; },
            std::chrono::seconds(2));
    }
    ASSERT_EQ(crossings(), 1u) << transcripts();
    // Generous against a loaded machine; without the answer it never comes.
    ASSERT_TRUE(test::waitUntil(
        {a->program.get(), b->program.get()}, [&] { return returns() == 1; },
        std::chrono::seconds(20)))
        << transcripts();
    const auto back = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - pushed);
    RecordProperty("returnedAfterMs", std::to_string(back.count()));
    std::printf("refused crossing returned %lld ms after the push\n",
                static_cast<long long>(back.count()));
    EXPECT_EQ(crossings(), 1u);
    EXPECT_TRUE(freedOnA(readerA));
    // Back 6 points inside the edge it went out by, at the same height.
    EXPECT_TRUE(pointerOnA("1273,400")) << pointer(*a);

    // A's typing reaches A's own programs again.
    readerA.take();
    onA("type hello");
    ASSERT_TRUE(wait([&] { return readerA.saw("key o up"); }))
        << testing::PrintToString(readerA.read());
    auto seen = readerA.take();
    for (auto line : {"key h down", "key e down", "key l down", "key l up", "key o down"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), line), seen.end())
            << line << " in " << testing::PrintToString(seen);
    // B let nothing through.
    EXPECT_EQ(pointer(*b), before);
    EXPECT_TRUE(readerB.take().empty()) << testing::PrintToString(readerB.read());
}

TEST_F(InputShareEndToEnd, BPlacedOnTheCardGetsAsKeyboardAndMouseAndGivesThemBack) {
    Defaults::atPath(b->program->settingsFile())->set("allowsRemoteInput", JSONValue(true));
    ASSERT_NO_FATAL_FAILURE(startBoth());

    // On A's panel, B's card: the choice "Right" places it.
    ASSERT_TRUE(a->openPanel());
    auto right = a->desktop->find("radio button", "Right");
    ASSERT_TRUE(right) << a->describe();
    a->click(*right);
    ASSERT_TRUE(wait([&] {
        auto saved = Defaults::atPath(a->program->settingsFile())->value("inputEdges");
        return saved == JSONValue(JSONObject{{idOfB, JSONValue("right")}});
    })) << transcripts();
    ASSERT_TRUE(a->desktop->find("", "Move the pointer off the right edge.")) << a->describe();
    // The panel goes, so the reader takes the whole screen.
    ASSERT_TRUE(a->openPanel());

    Reader readerA(displayOf(*a));
    Reader readerB(displayOf(*b));
    ASSERT_TRUE(readerA.open() && readerB.open());
    readerA.take();

    // Across A's right edge B's pointer comes in at B's left edge, 6 points
    // inside, at the same height.
    ASSERT_TRUE(crossing(1)) << transcripts();
    ASSERT_TRUE(wait([&] { return readerB.saw("motion 6,400"); }))
        << testing::PrintToString(readerB.read()) << transcripts();
    EXPECT_EQ(pointer(*b), "6,400");
    readerB.take();
    readerA.take();

    onA("mousemove_relative 40 20");
    ASSERT_TRUE(wait([&] { return readerB.saw("motion 46,420"); }))
        << testing::PrintToString(readerB.read());
    onA("click 1");
    onA("type hello");
    ASSERT_TRUE(wait([&] { return readerB.saw("key o up"); }))
        << testing::PrintToString(readerB.read());
    auto seen = readerB.take();
    for (auto line : {"press 1", "release 1", "key h down", "key e down", "key l down", "key l up",
                      "key o down"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), line), seen.end())
            << line << " in " << testing::PrintToString(seen);
    EXPECT_TRUE(readerA.take().empty());

    // Each card says who drives whom.
    ASSERT_TRUE(b->openPanel());
    EXPECT_TRUE(b->desktop->find("", "A is using this computer.")) << b->describe();
    ASSERT_TRUE(a->openPanel());
    EXPECT_TRUE(a->desktop->find("", "Using B. Press Esc three times to return.")) << a->describe();
    ASSERT_TRUE(a->openPanel());
    ASSERT_TRUE(b->openPanel());

    // Out through B's left edge, A's pointer comes back 6 points inside its
    // right edge.
    onA("mousemove_relative -- -120 0");
    ASSERT_TRUE(wait([&] { return returns() == 1; })) << transcripts();
    EXPECT_TRUE(pointerOnA("1273,420")) << pointer(*a);
    EXPECT_TRUE(freedOnA(readerA));

    // Three Escapes give A its keyboard and mouse back.
    ASSERT_TRUE(crossing(2)) << transcripts();
    EXPECT_TRUE(readerA.pointerTaken());
    onA("key Escape Escape Escape");
    ASSERT_TRUE(wait([&] { return returns() == 2; })) << transcripts();
    EXPECT_TRUE(freedOnA(readerA));

    // And so does B going away mid-session.
    onA("mousemove --sync 1200 400");
    ASSERT_TRUE(crossing(3)) << transcripts();
    EXPECT_TRUE(readerA.pointerTaken());
    b->program->endWith(SIGKILL);
    ASSERT_TRUE(wait([&] { return returns() == 3; })) << transcripts();
    EXPECT_TRUE(freedOnA(readerA)) << transcripts();
}

}  // namespace
}  // namespace pontil

#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <sstream>
#include <thread>

#include "tests/core/CoreTestSupport.h"
#include "tests/support/Needs.h"
#include "tests/support/X11Session.h"
#include "tests/support/XfceDesktop.h"
// Xlib's macros: last.
#include "tests/support/ReaderClient.h"

namespace pontil {
namespace {

using test::has;
using test::output;
using test::Service;
using test::waitFor;

// The request window on an Xfce desktop takes no click made as it maps, the
// moment a device can choose to put it under the user's pointer: the program
// holds itself as its window maps, the user's click lands on Pair, and once
// the program reads it the click pairs nothing. Clicks on "Not now" a moment
// later answer, so the place clicked is the prompt's.
TEST(InputGuardOnX11, AClickAsTheRequestWindowMapsPairsNothing) {
    if (auto missing = test::XfceDesktop::missing(); !missing.empty())
        PONTIL_SKIP() << missing << " is not installed";
    test::TempFolder folder;
    test::XfceDesktop desk(folder.path() / "desk");
    ASSERT_EQ(desk.error(), "");
    const auto& display = desk.display();

    Service probe({"env", display.setting(), desk.bus().setting(), "QT_QPA_PLATFORM=xcb",
                   PONTIL_REQUEST_WINDOW_PROBE, "--hold"});
    auto shown = probe.child().waitForLine(
        [](const std::string& line) { return line.rfind("SHOWN ", 0) == 0; });
    ASSERT_TRUE(shown) << probe.child().transcript();
    const std::string id = test::hexWindow(shown->substr(6));
    const std::string mapped =
        waitFor([&] { return output(display.env() + " xwininfo -id " + id); },
                [](const std::string& info) { return has(info, "IsViewable"); });
    ASSERT_TRUE(has(mapped, "IsViewable")) << mapped << probe.child().transcript();
    auto box = desk.windowBox(id);
    ASSERT_TRUE(box);
    // The two answers side by side under the prompt: 24 points in from each
    // side, 8 apart, 38 tall, 24 above the bottom edge.
    const int buttonY = box->y + box->height - 24 - 19;
    const int half = (box->width - 48 - 8) / 2;
    const int pairX = box->x + 24 + half + 8 + half / 2;
    const int notNowX = box->x + 24 + half / 2;

    desk.click(pairX, buttonY);
    ASSERT_EQ(::kill(probe.child().pid(), SIGCONT), 0);
    std::optional<std::string> answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!answer && std::chrono::steady_clock::now() < deadline) {
        desk.click(notNowX, buttonY);
        answer = probe.child().waitForLine(
            [](const std::string& line) { return line.rfind("ANSWER", 0) == 0; },
            std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(answer) << "no click answered: " << probe.child().transcript();
    EXPECT_EQ(*answer, "ANSWER decline") << "the click as the window mapped answered";
}

// The probe's request window on an Xfce desktop (xfwm4 gives the keyboard
// to the window clicked) beside a window the user types into, which has
// the keyboard; the X server repeats a held key after `repeatDelayMs`, 20
// times a second.
class PromptBesideTyping {
  public:
    std::string start(const std::vector<std::string>& probeArgs, int repeatDelayMs) {
        if (!desk_)
            desk_.emplace(folder_.path() / "desk", test::XfceDesktop::Options(),
                          test::KeyRepeat{repeatDelayMs, 20});
        if (!desk_->error().empty()) return desk_->error();
        writer_ = std::make_unique<test::ReaderClient>(
            desk_->display().name(),
            test::ReaderClient::Managed{
                .title = "typing here", .x = 40, .y = 80, .width = 300, .height = 120});
        if (!writer_->open()) return "the typing window did not open";
        typing_ = test::hexWindow(std::to_string(writer_->window()));
        output(env() + " xdotool windowactivate --sync " + typing_);
        if (!active(typing_)) return "the typing window never had the keyboard";
        std::vector<std::string> argv = {"env", desk_->display().setting(), desk_->bus().setting(),
                                         "QT_QPA_PLATFORM=xcb", PONTIL_REQUEST_WINDOW_PROBE};
        argv.insert(argv.end(), probeArgs.begin(), probeArgs.end());
        probe_.emplace(argv);
        auto shown = probe().waitForLine(
            [](const std::string& line) { return line.rfind("SHOWN ", 0) == 0; });
        if (!shown) return "the request window did not show: " + probe().transcript();
        request_ = test::hexWindow(shown->substr(6));
        const std::string mapped =
            waitFor([&] { return output(env() + " xwininfo -id " + request_); },
                    [](const std::string& info) { return has(info, "IsViewable"); });
        if (!has(mapped, "IsViewable")) return "the request window never mapped: " + mapped;
        box_ = desk_->windowBox(request_);
        if (!box_) return "the request window has no place on the screen";
        return {};
    }
    std::string env() const { return desk_->display().env(); }
    test::ChildProcess& probe() { return probe_->child(); }
    const std::string& typing() const { return typing_; }
    const std::string& request() const { return request_; }

    bool active(const std::string& id) const {
        auto now = [&] {
            const std::string line = desk_->display().activeWindow();
            return line.substr(0, line.find(','));
        };
        return waitFor(now, [&](const std::string& window) { return window == id; }) == id;
    }
    // Once the window takes the keyboard again: its guard has opened.
    bool guardOpened() const { return test::takesKeyboard(env(), request_); }
    // Its top edge, above the drawing: the window's background.
    void clickTheBackground() { desk_->click(box_->x + box_->width / 2, box_->y + 6); }
    // The two answers side by side under the prompt: 24 points in from each
    // side, 8 apart, 38 tall, 24 above the bottom edge.
    void clickAnswer(bool pair) {
        const int half = (box_->width - 48 - 8) / 2;
        desk_->click(box_->x + 24 + (pair ? half + 8 : 0) + half / 2,
                     box_->y + box_->height - 24 - 19);
    }
    // A press aimed at "Not now" once the user has seen the prompt: clicked
    // again while a loaded machine has not yet opened the guard. The
    // answer it brought, or none.
    std::optional<std::string> declineByClicks() {
        std::optional<std::string> answer;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!answer && std::chrono::steady_clock::now() < deadline) {
            clickAnswer(false);
            answer = probe().waitForLine(
                [](const std::string& line) { return line.rfind("ANSWER", 0) == 0; },
                std::chrono::milliseconds(300));
        }
        return answer;
    }
    // What the typing window took of `text`, typed now, and Return.
    std::string type(const std::string& text) {
        output(env() + " xdotool type --delay 60 '" + text + "'");
        output(env() + " xdotool key Return");
        std::string seen;
        waitFor([&] { return seen += writer_->typed(); },
                [&](const std::string& s) { return s.size() > text.size(); },
                std::chrono::seconds(20));
        return seen;
    }
    // How many key presses the probe read, each repeat of a held key one.
    int keyPresses() {
        int presses = 0;
        std::istringstream in(probe().transcript());
        for (std::string line; std::getline(in, line);) presses += line == "KEY";
        return presses;
    }
    // Every answer the probe printed, in order.
    std::vector<std::string> answers() {
        std::vector<std::string> lines;
        std::istringstream in(probe().transcript());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("ANSWER", 0) == 0) lines.push_back(line);
        return lines;
    }

  private:
    test::TempFolder folder_;
    std::optional<test::XfceDesktop> desk_;
    std::unique_ptr<test::ReaderClient> writer_;
    std::optional<Service> probe_;
    std::string typing_, request_;
    std::optional<test::ScreenBox> box_;
};

// Presses that reach the request window through the window manager and the
// X server rather than by a click on its buttons answer nothing: the click
// the guard drops leaves the keyboard (and every letter typed after it) with
// the window typed in; a Return typed again, or held, after "Not now" falls
// on the request that took the answered one's place. A press aimed at the
// prompt once its guard has opened answers at once.
TEST(InputGuardOnX11, PressesTheUserDidNotAimAtThePromptAnswerNothing) {
    if (auto missing = test::XfceDesktop::missing(); !missing.empty())
        PONTIL_SKIP() << missing << " is not installed";
    using Desk = PromptBesideTyping;
    // Turned to the window once its guard opened, the keyboard on "Not now"
    // (Tab past the close button), which Return presses.
    auto onNotNow = [](Desk& desk) {
        ASSERT_TRUE(desk.guardOpened());
        desk.clickTheBackground();
        ASSERT_TRUE(desk.active(desk.request()));
        output(desk.env() + " xdotool key Tab key Tab");
    };
    // Return held down on "Not now" for 2.5 s: its first press declines,
    // the X server repeats it onto the request that takes the answered
    // one's place.
    auto holdReturn = [&](Desk& desk) {
        ASSERT_NO_FATAL_FAILURE(onNotNow(desk));
        output(desk.env() + " xdotool keydown Return");
        const auto down = std::chrono::steady_clock::now();
        const bool next =
            bool(desk.probe().waitForLine([](const std::string& line) { return line == "NEXT"; }));
        std::this_thread::sleep_until(down + std::chrono::milliseconds(2500));
        output(desk.env() + " xdotool keyup Return");
        ASSERT_TRUE(next) << "the held Return did not decline the first request";
        ASSERT_TRUE(desk.declineByClicks());
        // Read before the clicks: Tab, Tab, Return and at least ten of its
        // repeats (30 or more while the window shows), or the case proves
        // nothing.
        EXPECT_GE(desk.keyPresses(), 13)
            << "the held key's repeats did not reach the window, or it closed on an answer";
    };
    struct Case {
        const char* name;
        std::vector<std::string> probeArgs;
        int repeatDelayMs;
        std::function<void(Desk&)> wayIn;
        std::vector<std::string> answers;
    } cases[] = {
        {"a click 0.3 s after the window maps, then typing",
         {"--hold"},
         500,
         [](Desk& desk) {
             // As soon as the window appears, wherever the user was about
             // to click; the program held, so its guard cannot have opened.
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             desk.clickTheBackground();
             ASSERT_EQ(::kill(desk.probe().pid(), SIGCONT), 0);
             const std::string text = "and then the line goes on here";
             EXPECT_EQ(desk.type(text), text + "\n") << "what the typing window took";
             EXPECT_TRUE(desk.active(desk.typing()));
             // Aimed at Pair once it can be read: it pairs.
             ASSERT_TRUE(desk.guardOpened());
             desk.clickAnswer(true);
             ASSERT_TRUE(desk.probe().waitForLine(
                 [](const std::string& line) { return line.rfind("ANSWER", 0) == 0; }));
         },
         {"ANSWER accept"}},
        {"Return again 1.2 s after Not now, a second request waiting",
         {"--queue"},
         500,
         [&](Desk& desk) {
             ASSERT_NO_FATAL_FAILURE(onNotNow(desk));
             const auto pressed = std::chrono::steady_clock::now();
             output(desk.env() + " xdotool key Return");
             ASSERT_TRUE(
                 desk.probe().waitForLine([](const std::string& line) { return line == "NEXT"; }));
             std::this_thread::sleep_until(pressed + std::chrono::milliseconds(1200));
             output(desk.env() + " xdotool key Return");
             ASSERT_TRUE(desk.declineByClicks());
         },
         {"ANSWER decline", "ANSWER decline"}},
        {"Return held 2.5 s after Not now, a second request waiting",
         {"--queue"},
         500,
         holdReturn,
         {"ANSWER decline", "ANSWER decline"}},
        {"Return held 2.5 s after Not now, a second request waiting",
         {"--queue"},
         1000,
         holdReturn,
         {"ANSWER decline", "ANSWER decline"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", keys repeating after " +
                     std::to_string(c.repeatDelayMs) + " ms");
        Desk desk;
        ASSERT_EQ(desk.start(c.probeArgs, c.repeatDelayMs), "");
        c.wayIn(desk);
        EXPECT_EQ(desk.answers(), c.answers) << desk.probe().transcript();
    }
}

}  // namespace
}  // namespace pontil

#include <gtest/gtest.h>
#include <signal.h>

#include "tests/core/CoreTestSupport.h"
#include "tests/support/Needs.h"
#include "tests/support/X11Session.h"
#include "tests/support/XfceDesktop.h"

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

}  // namespace
}  // namespace pontil

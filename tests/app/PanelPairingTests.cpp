#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "PontilKit/base/JSONValue.h"
#include "tests/support/DesktopComputer.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestOutput.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using test::AccessibleElement;
using test::ChildProcess;
using test::DesktopComputer;
using test::output;
using test::PontilProcess;

bool loggedSince(const PontilProcess& program, size_t from, const std::string& text) {
    const auto& lines = program.lines();
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return true;
    return false;
}

// Pairing as a person does it: two computers, each with its own Xfce
// desktop, meet on a test-made network; on alpha the user opens the panel
// and clicks "Pair" beside bravo, and on bravo answers the prompt that
// appears. The screens are read the way a screen reader reads them.
class PanelPairing : public testing::Test {
  protected:
    void SetUp() override {
        PONTIL_NEED_DESKTOP_COMPUTERS(namespaces);

        alpha =
            std::make_unique<DesktopComputer>(folder.path() / "alpha", "alpha", namespaces.name(0));
        ASSERT_EQ(alpha->desktop->error(), "");
        bravo =
            std::make_unique<DesktopComputer>(folder.path() / "bravo", "bravo", namespaces.name(1));
        ASSERT_EQ(bravo->desktop->error(), "");
        shots = test::testOutputFolder();
    }

    bool wait(const std::function<bool()>& condition) {
        return test::waitUntil({alpha->program.get(), bravo->program.get()}, condition,
                               std::chrono::seconds(90));
    }

    // One click on a prompt's button in the window titled `title`, once
    // its input guard lets it through (a person reads the prompt first),
    // and `done` holding after it.
    bool clickOnce(DesktopComputer& computer, const std::string& button, const std::string& title,
                   const std::function<bool()>& done) {
        return computer.clickOnceOpen(button, title) && wait(done);
    }

    std::string transcripts() const {
        return "alpha:\n" + alpha->program->transcript() + "bravo:\n" +
               bravo->program->transcript();
    }

    // Both programs up, alpha's panel open, "Pair" beside bravo (read as
    // "Pair bravo") clicked, and bravo's prompt showing. Use with
    // ASSERT_NO_FATAL_FAILURE.
    void askFromAlpha() {
        alpha->program->start();
        bravo->program->start();
        // Linked: each one sees the other on the network.
        ASSERT_TRUE(wait([&] {
            auto a = alpha->program->lastLinkEvent("bravo");
            auto b = bravo->program->lastLinkEvent("alpha");
            return a && a->connected && b && b->connected;
        })) << transcripts();
        ASSERT_TRUE(alpha->openPanel());
        // The nearby list takes no click until it has been seen as it is.
        ASSERT_TRUE(clickOnce(*alpha, "Pair bravo", "Pontil",
                              [&] { return alpha->program->logged("Pairing asked with bravo"); }))
            << alpha->describe() << transcripts();
        ASSERT_TRUE(wait([&] {
            return alpha->program->logged("Pairing asked with bravo") &&
                   bravo->program->logged("Pairing asked with alpha");
        })) << alpha->describe()
            << transcripts();
    }

    test::NetworkNamespaces namespaces;
    test::TempFolder folder;
    std::unique_ptr<DesktopComputer> alpha, bravo;
    fs::path shots;
};

TEST_F(PanelPairing, PairClickedOnBothSidesPairsThemWithOneCodeAndSurvivesARestart) {
    ASSERT_NO_FATAL_FAILURE(askFromAlpha());

    // Each screen shows the same eight-character code.
    const std::string codeA = alpha->code();
    const std::string codeB = bravo->code();
    EXPECT_TRUE(std::regex_match(codeB, std::regex("[0-9A-Z]{8}"))) << codeB << "\n"
                                                                    << bravo->describe();
    EXPECT_EQ(codeA, codeB) << alpha->describe() << bravo->describe();
    alpha->desktop->screenshot(shots / "alpha-asking.xwd");
    bravo->desktop->screenshot(shots / "bravo-prompt.xwd");
    RecordProperty("screenshots", shots.string());

    ASSERT_TRUE(clickOnce(*bravo, "Pair", "Pair", [&] {
        return alpha->program->logged("Paired with bravo") &&
               bravo->program->logged("Paired with alpha");
    })) << transcripts();

    // Bravo again over the same folders: both paired at once, from what
    // each one stored, with no pairing asked.
    bravo->program->stop();
    const size_t fromA = alpha->program->lines().size();
    const size_t fromB = bravo->program->lines().size();
    bravo->program->start();
    ASSERT_TRUE(wait([&] {
        return loggedSince(*alpha->program, fromA, "Paired with bravo") &&
               loggedSince(*bravo->program, fromB, "Paired with alpha");
    })) << transcripts();
    EXPECT_FALSE(loggedSince(*alpha->program, fromA, "Pairing asked")) << transcripts();
    EXPECT_FALSE(loggedSince(*bravo->program, fromB, "Pairing asked")) << transcripts();
}

// "Not now" on the request window turns the pairing down.
TEST_F(PanelPairing, NotNowOnThePromptLeavesBothUnpaired) {
    ASSERT_NO_FATAL_FAILURE(askFromAlpha());
    ASSERT_FALSE(bravo->code().empty()) << bravo->describe();

    // The prompt goes, and alpha offers "Pair" again.
    ASSERT_TRUE(clickOnce(*bravo, "Not now", "Pair", [&] {
        return !bravo->shownButton("Not now");
    })) << bravo->describe();
    EXPECT_TRUE(alpha->button("Pair bravo")) << alpha->describe() << transcripts();

    // Restarted, neither one comes back paired.
    bravo->program->stop();
    const size_t fromB = bravo->program->lines().size();
    bravo->program->start();
    ASSERT_TRUE(wait([&] {
        auto b = bravo->program->lastLinkEvent("alpha");
        return loggedSince(*bravo->program, fromB, "Connected to alpha") && b && b->connected;
    })) << transcripts();
    EXPECT_FALSE(alpha->program->logged("Paired with")) << transcripts();
    EXPECT_FALSE(bravo->program->logged("Paired with")) << transcripts();
}

// The two computers of the pairing tests, seen as a user of the desktop
// sees them: the request window and the panel's card showing one prompt and
// going together, and the program itself at its edges (help, signals).
class DesktopSession : public PanelPairing {
  protected:
    // The panel opened away from the centred request window: with no place
    // of its tray icon to go by (the tray hosts a StatusNotifierItem), the
    // panel opens under the pointer, here at the top right.
    bool openPanelAtTheRight(const DesktopComputer& computer) {
        output(computer.desktop->display().env() + " xdotool mousemove --sync 1250 10");
        return computer.openPanel();
    }
    // Whether the request window shows, asked of the X server: it answers at
    // once, where each reading of the screen reader's tree costs the reader
    // and both programs CPU for a second or more.
    static bool requestWindowShows(const DesktopComputer& computer) {
        return !output(computer.desktop->display().env() +
                       " xdotool search --onlyvisible --name '^Pair$'")
                    .empty();
    }
};

TEST_F(DesktopSession, ThePromptShowsInWindowAndPanelAndGoesFromBothWhenTheAskerGoesAway) {
    ASSERT_NO_FATAL_FAILURE(askFromAlpha());
    const std::string title = "Pair with alpha?";
    // The request window: the title, the hint for a computer, the code in
    // eight boxes read as one label, and the two answers.
    ASSERT_TRUE(wait([&] { return requestWindowShows(*bravo); })) << bravo->describe();
    // The panel's card shows the same prompt beside it, opened at once, as
    // the request lasts only so long.
    ASSERT_TRUE(openPanelAtTheRight(*bravo));
    // Every check of the two prompts reads one snapshot of the screen, taken
    // as soon as both show: reading the tree takes seconds on a loaded
    // machine, and the request lasts only so long.
    std::vector<AccessibleElement> screen;
    auto count = [&](const std::string& role, const std::string& name) {
        return std::count_if(screen.begin(), screen.end(), [&](const AccessibleElement& e) {
            return e.name == name && (role.empty() || e.role == role) && e.shows();
        });
    };
    ASSERT_TRUE(wait([&] {
        screen = bravo->desktop->elements();
        return count("", title) == 2;
    })) << bravo->describe();
    bravo->desktop->screenshot(shots / "bravo-window-and-panel.xwd");
    EXPECT_EQ(count("", "Same code on the other computer?"), 2) << describe(screen);
    std::string code;
    for (const auto& e : screen)
        if (e.name.rfind("Verification code ", 0) == 0) code = e.name.substr(18);
    EXPECT_TRUE(std::regex_match(code, std::regex("[0-9A-Z]{8}"))) << describe(screen);
    EXPECT_GE(count("push button", "Not now"), 1) << describe(screen);
    EXPECT_GE(count("push button", "Pair"), 1) << describe(screen);
    EXPECT_EQ(count("", "Pairing code " + code), 0) << "the placeholder prompt";

    // Alpha quits, and its link with it: on bravo the window and the card
    // go, and no answer is left that does nothing. Back, alpha is in the
    // nearby list with its own "Pair", which asks anew.
    // The window's going is waited for at the X server; the tree is then
    // read for what must be gone from both.
    alpha->program->stop();
    ASSERT_TRUE(wait([&] { return !requestWindowShows(*bravo); })) << transcripts();
    ASSERT_TRUE(wait([&] {
        screen = bravo->desktop->elements();
        return count("", title) == 0 && count("push button", "Not now") == 0 &&
               count("", "Same code on the other computer?") == 0;
    })) << describe(screen)
        << transcripts();
    alpha->program->start();
    ASSERT_TRUE(wait([&] {
        auto b = bravo->program->lastLinkEvent("alpha");
        return b && b->connected && bravo->named("Pair alpha").size() == 1u;
    })) << bravo->describe()
        << transcripts();
    EXPECT_FALSE(alpha->program->logged("Paired with")) << transcripts();
    EXPECT_FALSE(bravo->program->logged("Paired with")) << transcripts();
}

TEST_F(DesktopSession, AnsweringInThePanelClosesTheRequestWindow) {
    ASSERT_NO_FATAL_FAILURE(askFromAlpha());
    // The request lasts 30 s, and on a loaded machine each reading of the
    // screen reader's tree takes seconds and opening the panel several more
    // (with three readings the click came 24-27 s after the ask): the panel
    // opens while the window comes up, the window is waited for by its title
    // alone, and the tree is read only for the two prompts.
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(openPanelAtTheRight(*bravo));
    ASSERT_TRUE(wait([&] { return requestWindowShows(*bravo); })) << bravo->describe();
    // Two prompts now: the window's, centred, and the card's, at the right,
    // found where the card is once the panel's guard opened.
    auto inPanel = [&]() -> std::optional<AccessibleElement> {
        const auto pairs = bravo->desktop->shown("push button", "Pair");
        if (pairs.size() != 2) return std::nullopt;
        return *std::max_element(pairs.begin(), pairs.end(),
                                 [](const auto& a, const auto& b) { return a.x < b.x; });
    };
    const bool paired = bravo->clickOnceOpen("Pontil", inPanel) && wait([&] {
                            return alpha->program->logged("Paired with bravo") &&
                                   bravo->program->logged("Paired with alpha");
                        });
    const auto clickedAfter = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - asked);
    RecordProperty("pairedAfterMs", std::to_string(clickedAfter.count()));
    ASSERT_TRUE(paired) << "paired " << clickedAfter.count() << " ms after the ask\n"
                        << transcripts();
    // The window went with the request it showed.
    ASSERT_TRUE(wait([&] { return !bravo->shownButton("Not now"); })) << bravo->describe();
    EXPECT_TRUE(bravo->named("Pair with alpha?").empty()) << bravo->describe();
}

// Help and the version are answered without a display, a bus or the running
// program; SIGTERM and SIGINT end it as "Quit Pontil" does: exit status 0,
// the settings file whole, the peer told at once that the link closed.
TEST_F(DesktopSession, HelpStartsNothingAndSignalsQuitCleanly) {
    alpha->program->start();
    bravo->program->start();
    ASSERT_TRUE(wait([&] {
        auto a = alpha->program->lastLinkEvent("bravo");
        auto b = bravo->program->lastLinkEvent("alpha");
        return a && a->connected && b && b->connected;
    })) << transcripts();

    for (const char* option : {"--help", "--version"}) {
        ChildProcess asked({"env", alpha->desktop->bus().setting(),
                            alpha->desktop->display().setting(),
                            "HOME=" + (alpha->folder / "asked").string(), PONTIL_PROGRAM, option});
        auto status = asked.waitForExit();
        ASSERT_TRUE(status && WIFEXITED(*status)) << option;
        EXPECT_EQ(WEXITSTATUS(*status), 0) << option;
        const std::string said = asked.transcript();
        EXPECT_TRUE(said.rfind(std::string(option) == "--help" ? "Usage: pontil" : "Pontil ", 0) ==
                    0)
            << said;
        EXPECT_EQ(said.find("pontil["), std::string::npos) << "it started: " << said;
        EXPECT_FALSE(fs::exists(alpha->folder / "asked" / ".config")) << option;
    }
    alpha->program->drain(std::chrono::milliseconds(500));
    EXPECT_FALSE(alpha->program->logged("Another instance was started")) << transcripts();

    const auto settings = alpha->program->settingsFile();
    ASSERT_TRUE(wait([&] { return fs::exists(settings); }));
    const std::string before = test::readFile(settings);
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const size_t from = bravo->program->lines().size();
        auto status = alpha->program->endWith(signal);
        ASSERT_TRUE(status && WIFEXITED(*status)) << alpha->program->transcript();
        EXPECT_EQ(WEXITSTATUS(*status), 0) << alpha->program->transcript();
        // Whole, and what it held before.
        const auto after = JSONValue::decode(test::readFile(settings));
        ASSERT_TRUE(after) << test::readFile(settings);
        EXPECT_EQ(after, JSONValue::decode(before));
        // Bravo learns of it from the closed link, not from a silence.
        ASSERT_TRUE(wait([&] {
            auto b = bravo->program->lastLinkEvent("alpha");
            return loggedSince(*bravo->program, from, "Disconnected from alpha") && b &&
                   !b->connected;
        })) << transcripts();
        EXPECT_EQ(bravo->program->lastLinkEvent("alpha")->detail.find("no heartbeat"),
                  std::string::npos)
            << transcripts();
        alpha->program->start();
        ASSERT_TRUE(wait([&] {
            auto b = bravo->program->lastLinkEvent("alpha");
            return b && b->connected;
        })) << transcripts();
    }
}

}  // namespace
}  // namespace pontil

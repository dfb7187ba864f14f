#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "tests/support/Desk.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using test::Desk;
using test::PontilProcess;

bool loggedSince(const PontilProcess& program, size_t from, const std::string& text) {
    const auto& lines = program.lines();
    for (size_t i = from; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return true;
    return false;
}

// Pairing as a person does it: two computers, each with its own screen,
// meet on a test-made network; on alpha the user opens the panel and
// clicks "Pair" beside bravo, and on bravo answers the prompt that appears.
// The screens are read the way a screen reader reads them.
class PanelPairing : public testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
        if (auto missing = Desk::missing(); !missing.empty()) GTEST_SKIP() << missing;
        if (!namespaces.error().empty())
            GTEST_SKIP() << "cannot create network namespaces: " << namespaces.error();

        alpha = std::make_unique<Desk>(folder.path() / "alpha", "alpha", namespaces.name(0));
        bravo = std::make_unique<Desk>(folder.path() / "bravo", "bravo", namespaces.name(1));
        for (Desk* desk : {alpha.get(), bravo.get()}) {
            ASSERT_TRUE(desk->display.started()) << desk->display.transcript();
            ASSERT_FALSE(desk->bus->address().empty()) << desk->bus->transcript();
            ASSERT_EQ(desk->prepareAccessibility(), "()\n");
        }
        shots = outputFolder();
    }

    // Where the test keeps its screenshots: beside its XML report when
    // there is one, else the build's test folder.
    static fs::path outputFolder() {
        fs::path base = fs::current_path();
        std::string xml = testing::GTEST_FLAG(output);
        if (auto colon = xml.find(':'); colon != std::string::npos) {
            fs::path target = xml.substr(colon + 1);
            base = target.has_filename() ? target.parent_path() : target;
        }
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        fs::path folder = base / "PanelPairing" / info->name();
        fs::create_directories(folder);
        return folder;
    }

    bool wait(const std::function<bool()>& condition) {
        return test::waitUntil({alpha->program.get(), bravo->program.get()}, condition,
                               std::chrono::seconds(90));
    }

    std::string transcripts() const {
        return "alpha:\n" + alpha->program->transcript() + "bravo:\n" +
               bravo->program->transcript();
    }

    // Both programs up, alpha's panel open, "Pair" beside bravo clicked, and
    // bravo's prompt showing. Use with ASSERT_NO_FATAL_FAILURE.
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
        auto pair = alpha->button("Pair");
        ASSERT_TRUE(pair) << alpha->describe() << transcripts();
        alpha->click(*pair);
        ASSERT_TRUE(wait([&] {
            return alpha->program->logged("Pairing asked with bravo") &&
                   bravo->program->logged("Pairing asked with alpha");
        })) << alpha->describe()
            << transcripts();
    }

    test::NetworkNamespaces namespaces;
    test::TempFolder folder;
    std::unique_ptr<Desk> alpha, bravo;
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
    alpha->screenshot(shots / "alpha-asking.xwd");
    bravo->screenshot(shots / "bravo-prompt.xwd");
    RecordProperty("screenshots", shots.string());

    auto pair = bravo->button("Pair");
    ASSERT_TRUE(pair) << bravo->describe();
    bravo->click(*pair);
    ASSERT_TRUE(wait([&] {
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

// The request window's "not now" answer is its "Reject" button.
TEST_F(PanelPairing, RejectOnThePromptLeavesBothUnpaired) {
    ASSERT_NO_FATAL_FAILURE(askFromAlpha());
    ASSERT_FALSE(bravo->code().empty()) << bravo->describe();

    auto notNow = bravo->button("Reject");
    ASSERT_TRUE(notNow) << bravo->describe();
    bravo->click(*notNow);
    // The prompt goes, and alpha offers "Pair" again.
    ASSERT_TRUE(wait([&] { return !bravo->shownButton("Reject"); })) << bravo->describe();
    EXPECT_TRUE(alpha->button("Pair")) << alpha->describe() << transcripts();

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

}  // namespace
}  // namespace pontil

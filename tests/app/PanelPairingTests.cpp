#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestFiles.h"
#include "tests/support/X11Session.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::installed;
using test::output;
using test::PontilProcess;

// One element a screen reader sees, with its box on the screen.
struct Element {
    std::string role;
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
};

// One computer: its own X display, session bus and folders, the program
// inside one of the test's network namespaces, nothing seeded.
struct Desk {
    Desk(const fs::path& root, const std::string& host, const std::string& netns) : folder(root) {
        fs::create_directories(folder / "bus");
        fs::create_directories(folder / "a11y");
        bus = std::make_unique<test::SessionBus>(folder / "bus");
        PontilProcess::Options options;
        options.program = PONTIL_PROGRAM;
        options.netns = netns;
        options.hostName = host;
        options.home = folder / "home";
        // The accessibility bridge on, as a running screen reader turns it on.
        options.environment = {"QT_QPA_PLATFORM=xcb", display.setting(), bus->setting(),
                               "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
        program = std::make_unique<PontilProcess>(options);
    }

    // The accessibility bus the session bus starts on demand keeps its socket
    // in this desk's own runtime folder (not a shared one) and knows the
    // display.
    std::string prepareAccessibility() {
        std::ostringstream call;
        call << bus->setting() << " gdbus call --session -d org.freedesktop.DBus"
             << " -o /org/freedesktop/DBus"
             << " -m org.freedesktop.DBus.UpdateActivationEnvironment \"{'XDG_RUNTIME_DIR': '"
             << (folder / "a11y").string() << "', 'DISPLAY': '" << display.setting().substr(8)
             << "'}\"";
        return output(call.str());
    }

    // What a screen reader sees of the program's showing windows.
    std::vector<Element> elements() const {
        ChildProcess reader({"env", bus->setting(), "/usr/bin/python3",
                             std::string(PONTIL_TEST_SCRIPTS) + "/accessible_tree.py"});
        reader.waitForExit();
        std::vector<Element> list;
        std::istringstream lines(reader.transcript());
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream cells(line);
            for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
            if (fields.size() != 6) continue;
            list.push_back({fields[0], fields[1], std::stoi(fields[2]), std::stoi(fields[3]),
                            std::stoi(fields[4]), std::stoi(fields[5])});
        }
        return list;
    }
    std::string describe() const {
        std::string text;
        for (const auto& e : elements())
            text += e.role + " '" + e.name + "' " + std::to_string(e.x) + "," +
                    std::to_string(e.y) + " " + std::to_string(e.width) + "x" +
                    std::to_string(e.height) + "\n";
        return text;
    }

    // A showing button with this name, as the screen is now.
    std::optional<Element> shownButton(const std::string& name) const {
        for (const auto& e : elements())
            if (e.role == "push button" && e.name == name && e.width > 0 && e.height > 0) return e;
        return std::nullopt;
    }
    // The same, waited for.
    std::optional<Element> button(const std::string& name) const {
        std::optional<Element> found;
        test::waitUntil({program.get()}, [&] { return (found = shownButton(name)).has_value(); });
        return found;
    }

    // The code a showing window reads out (the panel's boxes or the request
    // window's line), waited for; empty if none shows.
    std::string code() const {
        std::string found;
        test::waitUntil({program.get()}, [&] {
            for (const auto& e : elements())
                for (std::string label : {"Verification code ", "Pairing code "})
                    if (e.name.rfind(label, 0) == 0) {
                        found = e.name.substr(label.size());
                        return true;
                    }
            return false;
        });
        return found;
    }

    // A user's click in the middle of the element.
    std::string click(const Element& e) const {
        return output(display.env() + " xdotool mousemove --sync " +
                      std::to_string(e.x + e.width / 2) + " " + std::to_string(e.y + e.height / 2) +
                      " click 1");
    }

    // The panel toggled as the desktop's launcher does it: a second program
    // given the URL hands it to the running one.
    bool openPanel() const {
        ChildProcess later({"env", bus->setting(), "QT_QPA_PLATFORM=offscreen",
                            "HOME=" + (folder / "later").string(), PONTIL_PROGRAM,
                            "pontil://open"});
        auto status = later.waitForExit();
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }

    // The whole screen as the user sees it, as an X window dump.
    std::string screenshot(const fs::path& file) const {
        return output(display.env() + " xwd -root -silent -out " + file.string());
    }

    fs::path folder;
    test::XvfbDisplay display{"1024x768x24"};
    std::unique_ptr<test::SessionBus> bus;
    std::unique_ptr<PontilProcess> program;
};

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
        if (::geteuid() != 0) PONTIL_SKIP() << "network namespaces need root";
        for (const char* command : {"Xvfb", "dbus-daemon", "gdbus", "xdotool", "xwd"})
            if (!installed(command)) PONTIL_SKIP() << command << " is not installed";
        if (!fs::exists("/usr/libexec/at-spi-bus-launcher"))
            PONTIL_SKIP() << "at-spi2-core (the accessibility bus) is not installed";
        if (std::system("/usr/bin/python3 -c 'import dbus' 2>/dev/null") != 0)
            PONTIL_SKIP() << "python3-dbus is not installed for /usr/bin/python3";
        if (!namespaces.error().empty())
            PONTIL_SKIP() << "cannot create network namespaces: " << namespaces.error();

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

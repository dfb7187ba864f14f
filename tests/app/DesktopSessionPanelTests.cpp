#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <random>

#include "tests/core/CoreTestSupport.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/SeededTrust.h"
#include "tests/support/SessionBus.h"
#include "tests/support/XfceDesktop.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using test::AccessibleElement;
using test::ChildProcess;
using test::PontilProcess;

std::string sha256(const fs::path& file) {
    ChildProcess sum({"sha256sum", file.string()});
    sum.waitForExit();
    const std::string text = sum.transcript();
    return text.size() >= 64 ? text.substr(0, 64) : "";
}

// Alpha's pontil on an Xfce desktop of its own, read through the
// accessibility bus and driven with xdotool; bravo headless beside it, in
// the other network namespace, with trust seeded between the two.
class DesktopSessionPanel : public testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) PONTIL_SKIP() << "network namespaces need root";
        if (auto tool = test::XfceDesktop::missing(); !tool.empty())
            PONTIL_SKIP() << tool << " is not installed";
        if (auto missing = test::accessibilityMissing(); !missing.empty()) PONTIL_SKIP() << missing;
        if (!namespaces.error().empty())
            PONTIL_SKIP() << "cannot create network namespaces: " << namespaces.error();

        desktop = std::make_unique<test::XfceDesktop>(folder.path() / "desktop");
        ASSERT_EQ(desktop->error(), "");
        fs::create_directories(folder.path() / "bravo-bus");
        bravoBus = std::make_unique<test::SessionBus>(folder.path() / "bravo-bus");
        ASSERT_FALSE(bravoBus->address().empty()) << bravoBus->transcript();

        PontilProcess::Options a;
        a.program = PONTIL_PROGRAM;
        a.netns = namespaces.name(0);
        a.hostName = "alpha";
        a.home = folder.path() / "alpha";
        // The accessibility bridge on, as a running screen reader turns it on.
        a.environment = {"QT_QPA_PLATFORM=xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
        for (const auto& setting : desktop->programSettings()) a.environment.push_back(setting);
        alpha = std::make_unique<PontilProcess>(a);

        PontilProcess::Options b;
        b.program = PONTIL_PROGRAM;
        b.netns = namespaces.name(1);
        b.hostName = "bravo";
        b.home = folder.path() / "bravo";
        b.environment = {"QT_QPA_PLATFORM=offscreen", bravoBus->setting()};
        bravo = std::make_unique<PontilProcess>(b);
    }

    bool wait(const std::function<bool()>& condition) {
        return test::waitUntil({alpha.get(), bravo.get()}, condition, std::chrono::seconds(90));
    }
    std::string transcripts() const {
        return "alpha:\n" + alpha->transcript() + "bravo:\n" + bravo->transcript();
    }

    // Both programs up and paired (trust seeded). Use with
    // ASSERT_NO_FATAL_FAILURE.
    void startPaired() {
        ASSERT_NO_FATAL_FAILURE(test::seedTrust(*alpha, *bravo));
        alpha->start();
        bravo->start();
        ASSERT_TRUE(wait([&] {
            return alpha->logged("Paired with bravo") && bravo->logged("Paired with alpha");
        })) << transcripts();
    }

    // The panel opened as the desktop's launcher does it.
    bool togglePanel() const {
        ChildProcess later({"env", desktop->bus().setting(), "QT_QPA_PLATFORM=offscreen",
                            "HOME=" + (folder.path() / "later").string(), PONTIL_PROGRAM,
                            "pontil://open"});
        auto status = later.waitForExit();
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }

    // How many windows of the program show (its panel, its menus).
    size_t programWindows(pid_t pid) const {
        return test::windowIds(test::output(desktop->display().env() +
                                            " xdotool search --onlyvisible --pid " +
                                            std::to_string(pid)))
            .size();
    }

    // Whether the panel's window shows on the screen.
    bool panelShows() const {
        return !test::windowIds(test::output(desktop->display().env() +
                                             " xdotool search --onlyvisible --name '^Pontil$'"))
                    .empty();
    }

    test::NetworkNamespaces namespaces;
    test::TempFolder folder;
    std::unique_ptr<test::XfceDesktop> desktop;
    std::unique_ptr<test::SessionBus> bravoBus;
    std::unique_ptr<PontilProcess> alpha, bravo;
};

// The panel's first open shows its content at once, not an empty frame
// that fills in later or never (a hidden window's paused scene): inside the
// panel's window, where the screen reader places the header's gear and the
// footer's "Quit", the screen shows more than the panel's fill.
TEST_F(DesktopSessionPanel, TheFirstOpenShowsThePanelsContent) {
    alpha->start();
    ASSERT_TRUE(wait([&] { return alpha->logged("Link up on TCP port"); })) << transcripts();
    ASSERT_TRUE(togglePanel());

    const fs::path shot = folder.path() / "first-open.xwd";
    std::string seen;
    // Whether the screen inside the box shows more than one colour.
    auto drawn = [](const test::Screenshot& screen, const test::ScreenBox& box) {
        const uint32_t first = screen.at(box.x, box.y);
        for (int y = box.y; y < box.y + box.height; ++y)
            for (int x = box.x; x < box.x + box.width; ++x)
                if (screen.at(x, y) != first) return true;
        return false;
    };
    EXPECT_TRUE(wait([&] {
        auto ids = test::windowIds(test::output(desktop->display().env() +
                                                " xdotool search --onlyvisible --name '^Pontil$'"));
        if (ids.empty()) return false;
        auto panel = desktop->windowBox(ids.front());
        if (!panel || desktop->screenshot(shot) != "") return false;
        const auto screen = test::readScreenshot(shot);
        if (screen.width == 0) return false;
        auto inside = [&](const AccessibleElement& e) {
            return e.shows() && e.x >= panel->x && e.y >= panel->y &&
                   e.x + e.width <= panel->x + panel->width &&
                   e.y + e.height <= panel->y + panel->height && e.x + e.width <= screen.width &&
                   e.y + e.height <= screen.height;
        };
        const auto elements = desktop->elements();
        seen = test::describe(elements);
        bool gear = false, quit = false;
        for (const auto& e : elements) {
            if (!inside(e) || !drawn(screen, {e.x, e.y, e.width, e.height})) continue;
            gear |= e.name == "Settings";
            quit |= e.role == "push button" && e.name == "Quit";
        }
        return gear && quit;
    })) << seen
        << transcripts();
}

// The gear's menu is a menu of the program's own: the panel stays while it
// and its submenu are open, a mode chosen there takes effect in the panel,
// and "Settings…" opens the settings window, which takes the panel's place.
// The menus are driven from the keyboard, as they take it when they open.
TEST_F(DesktopSessionPanel, TheGearMenuKeepsThePanelAndItsEntriesWork) {
    alpha->start();
    ASSERT_TRUE(wait([&] { return alpha->logged("Link up on TCP port"); })) << transcripts();
    ASSERT_TRUE(togglePanel());
    auto gear = desktop->find("", "Settings");
    ASSERT_TRUE(gear) << desktop->describe() << transcripts();

    // The panel, and one more window for each menu open.
    auto windows = [&] { return programWindows(alpha->pid()); };
    desktop->click(*gear);
    ASSERT_TRUE(wait([&] { return windows() == 2; })) << windows() << transcripts();
    // Down to the receiving submenu, whose title names this computer, and
    // into it.
    desktop->key("Down Down Right");
    ASSERT_TRUE(wait([&] { return windows() == 3; })) << windows() << transcripts();
    EXPECT_TRUE(panelShows()) << transcripts();
    desktop->key("Down Return");
    // The receiving banner, with its "Turn off".
    EXPECT_TRUE(desktop->find("push button", "Turn off")) << desktop->describe() << transcripts();
    EXPECT_TRUE(panelShows());
    EXPECT_EQ(Defaults::atPath(alpha->settingsFile())->string("pontDropReceiving"),
              std::optional<std::string>("everyoneFor10Minutes"));

    desktop->click(*gear);
    ASSERT_TRUE(wait([&] { return windows() == 2; })) << windows() << transcripts();
    EXPECT_TRUE(panelShows());
    desktop->key("Down Return");
    ASSERT_TRUE(wait([&] {
        return !test::windowIds(test::output(desktop->display().env() +
                                             " xdotool search --onlyvisible --name '^Settings$'"))
                    .empty();
    })) << transcripts();
    // The settings window has the focus now, and the panel has gone.
    EXPECT_TRUE(wait([&] { return !panelShows(); }));
}

// The desktop entry's Settings action, as the launcher runs it: a later
// program hands it to the running one, which opens its settings window.
TEST_F(DesktopSessionPanel, TheDesktopEntrysSettingsActionOpensTheSettingsWindow) {
    std::ifstream entry(PONTIL_DESKTOP_ENTRY);
    std::string line, exec;
    bool inSettings = false;
    while (std::getline(entry, line)) {
        if (line.rfind("[", 0) == 0) inSettings = line == "[Desktop Action settings]";
        if (inSettings && line.rfind("Exec=", 0) == 0) exec = line.substr(5);
    }
    ASSERT_EQ(exec, std::string(PONTIL_PROGRAM) + " --settings");

    alpha->start();
    ASSERT_TRUE(wait([&] { return alpha->logged("Link up on TCP port"); })) << transcripts();
    ChildProcess later({"env", desktop->bus().setting(), "QT_QPA_PLATFORM=offscreen",
                        "HOME=" + (folder.path() / "later").string(), PONTIL_PROGRAM,
                        "--settings"});
    auto status = later.waitForExit();
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << later.transcript();
    EXPECT_TRUE(wait([&] {
        return !test::windowIds(test::output(desktop->display().env() +
                                             " xdotool search --onlyvisible --name '^Settings$'"))
                    .empty();
    })) << transcripts();
}

// A file dragged from another program onto the drop zone of the open
// panel: pressing on the file gives that program the focus, the panel
// stays for the drag, and the file arrives whole at bravo.
TEST_F(DesktopSessionPanel, AFileDraggedFromAnotherProgramOntoTheDropZoneArrivesAtThePeer) {
    const fs::path file = folder.path() / "outbox" / "photo.bin";
    fs::create_directories(file.parent_path());
    {
        std::mt19937_64 random(7);
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < (1 << 19); ++i) {
            const uint64_t word = random();
            out.write(reinterpret_cast<const char*>(&word), sizeof word);
        }
    }
    const fs::path downloads = folder.path() / "bravo/Downloads";
    fs::create_directories(downloads);
    ASSERT_NO_FATAL_FAILURE(startPaired());

    // On the desktop's own bus, as a file manager runs: without one, Qt's
    // bus library would start a bus for the display.
    ChildProcess source({"env", desktop->display().setting(), desktop->bus().setting(),
                         "QT_QPA_PLATFORM=xcb", PONTIL_DRAG_SOURCE, file.string(), "40", "560"});
    ASSERT_TRUE(source.waitForLine([](const std::string& l) { return l == "READY"; }))
        << source.transcript();
    std::string sourceWindow;
    ASSERT_TRUE(wait([&] {
        auto ids = test::windowIds(test::output(
            desktop->display().env() + " xdotool search --onlyvisible --name drag-source"));
        if (!ids.empty()) sourceWindow = ids.front();
        return !ids.empty();
    }));
    auto from = desktop->windowBox(sourceWindow);
    ASSERT_TRUE(from);

    ASSERT_TRUE(togglePanel());
    auto zone = desktop->find("", "Drop files to send");
    ASSERT_TRUE(zone) << desktop->describe() << transcripts();
    ASSERT_TRUE(panelShows());

    // Press on the file, move across in steps as a hand does, release over
    // the zone.
    const int fromX = from->x + from->width / 2, fromY = from->y + from->height / 2;
    const int toX = zone->x + zone->width / 2, toY = zone->y + zone->height / 2;
    std::string moves = desktop->display().env() + " xdotool mousemove --sync " +
                        std::to_string(fromX) + " " + std::to_string(fromY) +
                        " mousedown 1 sleep 0.5";
    for (int step = 1; step <= 12; ++step)
        moves += " mousemove " + std::to_string(fromX + (toX - fromX) * step / 12) + " " +
                 std::to_string(fromY + (toY - fromY) * step / 12) + " sleep 0.15";
    moves += " sleep 0.5 mouseup 1";
    test::output(moves);

    const std::string expected = sha256(file);
    fs::path received = downloads / "photo.bin";
    ASSERT_TRUE(wait([&] { return fs::exists(received) && sha256(received) == expected; }))
        << source.transcript() << transcripts();
    EXPECT_TRUE(source.waitForLine([](const std::string& l) { return l == "DRAG ENDED 1"; }))
        << source.transcript();
    // The panel stayed through the drag and shows what became of the file.
    EXPECT_TRUE(panelShows());
}

}  // namespace
}  // namespace pontil

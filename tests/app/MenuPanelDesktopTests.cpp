// The panel and the request window on a whole Xfce desktop beside the
// bench phone, as a person meets them: a panel full of cards on a screen
// too short for it, and the request window of a pairing the phone asks
// for, clicked into before the tray icon is clicked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "tests/support/DesktopComputer.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PhoneBench.h"
#include "tests/support/PhonePeer.h"
#include "tests/support/SeededTrust.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestOutput.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using test::PhonePeer;
using test::ScreenBox;

constexpr int kTopPanel = 40;

// The program's one visible window with this exact title, as the X server
// has it; none while it is hidden.
std::optional<ScreenBox> windowTitled(const test::XfceDesktop& desktop, const std::string& title) {
    const std::string ids =
        test::output(desktop.env() + " xdotool search --onlyvisible --name '^" + title + "$'");
    std::smatch id;
    if (!std::regex_search(ids, id, std::regex("^[0-9]+", std::regex::multiline)))
        return std::nullopt;
    return desktop.windowBox(id.str());
}

bool inside(const ScreenBox& inner, const ScreenBox& outer) {
    return inner.x >= outer.x && inner.y >= outer.y &&
           inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

std::string print(const std::optional<ScreenBox>& box) {
    if (!box) return "none";
    return std::to_string(box->x) + "," + std::to_string(box->y) + " " +
           std::to_string(box->width) + "x" + std::to_string(box->height);
}

// ---------------------------------------------------------------------------
// A panel taller than the screen's work area.

struct Screen {
    const char* name;
    const char* geometry;
    int width, height;
};
void PrintTo(const Screen& s, std::ostream* out) {
    *out << s.name;
}

// The bench phone paired by seeded trust, offering its player, its place
// and its texts, beside the program on a desktop of the given size.
class TallPanelOnTheDesktop : public testing::TestWithParam<Screen> {
  protected:
    void SetUp() override {
        PONTIL_NEED_DESKTOP_COMPUTERS(namespaces);
        desk = std::make_unique<test::DesktopComputer>(
            folder.path() / "alpha", "alpha", namespaces.name(0),
            test::XfceDesktop::Options{.screen = GetParam().geometry, .panelSize = kTopPanel});
        ASSERT_EQ(desk->desktop->error(), "");
        options =
            test::benchPhone(namespaces.name(1), folder.path(), "benchphone0000000000000000000071");
        options.features = std::vector<std::string>{"media", "messages", "location"};
        options.incoming = {"kdeconnect.mpris.request", "kdeconnect.findmyphone.request",
                            "pontil.location.request", "kdeconnect.ping",
                            "kdeconnect.share.request"};
        options.outgoing = {"kdeconnect.mpris", "pontil.location", "kdeconnect.share.request",
                            "pontil.heartbeat"};
        auto& alpha = *desk->program;
        ASSERT_NO_FATAL_FAILURE(test::seedTrust(alpha, options));
        phone = std::make_unique<PhonePeer>(options, std::vector<test::PontilProcess*>{&alpha});
        ASSERT_NO_FATAL_FAILURE(test::startPaired(alpha, *phone));
    }

    // With what the program wrote until now, not only what was read.
    std::string transcripts() const {
        desk->program->drain(std::chrono::milliseconds(200));
        return "alpha:\n" + desk->program->transcript() + "phone:\n" + phone->transcript();
    }
    // The first showing element with this name, as the screen is now.
    std::optional<test::AccessibleElement> element(const std::string& name) const {
        for (const auto& e : desk->named(name))
            if (e.shows()) return e;
        return std::nullopt;
    }
    static ScreenBox boxOf(const test::AccessibleElement& e) {
        return {e.x, e.y, e.width, e.height};
    }

    test::NetworkNamespaces namespaces{2};
    test::TempFolder folder;
    PhonePeer::Options options;
    std::unique_ptr<test::DesktopComputer> desk;
    std::unique_ptr<PhonePeer> phone;
};

// With the find card, a player and received files the panel is taller than
// the work area: it opens as tall as the work area, all of it on the
// screen, its header and "Quit" in place; the middle scrolls to its last
// card; and "Quit" is there to be clicked.
TEST_P(TallPanelOnTheDesktop, ItFitsTheWorkAreaAndItsMiddleScrolls) {
    const Screen& screen = GetParam();
    // A player, five received files, and the phone's place once it is
    // rung (the find card shows for the phone being found).
    ASSERT_TRUE(phone->send("kdeconnect.mpris", {{"player", "Spotify"},
                                                 {"title", "Harvest Moon"},
                                                 {"artist", "Neil Young"},
                                                 {"isPlaying", true},
                                                 {"length", int64_t(300'000)},
                                                 {"pos", int64_t(60'000)}}));
    for (int i = 0; i < 5; ++i) {
        const std::string name = "Scan " + std::to_string(i) + ".pdf";
        const fs::path file = folder.path() / name;
        test::writeFile(file, std::string(4096, char('a' + i)));
        ASSERT_TRUE(phone->command("send-file", {{"type", "kdeconnect.share.request"},
                                                 {"body", JSONObject{{"filename", name},
                                                                     {"numberOfFiles", 1},
                                                                     {"totalPayloadSize", 4096}}},
                                                 {"path", file.string()}}));
        const fs::path arrived = folder.path() / "alpha/home/Downloads" / name;
        ASSERT_TRUE(phone->waitUntil([&] {
            std::error_code error;
            return fs::file_size(arrived, error) == 4096;
        })) << transcripts();
    }
    test::ChildProcess ring({"env", desk->desktop->bus().setting(), "QT_QPA_PLATFORM=offscreen",
                             "HOME=" + (folder.path() / "later").string(), PONTIL_PROGRAM,
                             "pontil://ring"});
    ASSERT_TRUE(ring.waitForExit());
    ASSERT_TRUE(phone->waitForPacket("pontil.location.request")) << transcripts();
    ASSERT_TRUE(phone->send("pontil.location", {{"latitude", 52.52},
                                                {"longitude", 13.405},
                                                {"accuracy", 12.0},
                                                {"time", int64_t(1'700'000'000'000)}}));

    ASSERT_TRUE(desk->openPanel());
    const ScreenBox workArea{0, kTopPanel, screen.width, screen.height - kTopPanel};
    std::optional<ScreenBox> panel;
    // Every card in (the player's among the first), and the window as tall
    // as the work area allows, less its gaps.
    ASSERT_TRUE(phone->waitUntil([&] {
        panel = windowTitled(*desk->desktop, "Pontil");
        return panel && element("Harvest Moon") && panel->height >= workArea.height - 10;
    })) << print(panel)
        << "\n"
        << desk->describe() << transcripts();
    EXPECT_EQ(panel->width, 360);
    EXPECT_TRUE(inside(*panel, workArea)) << print(panel) << "\n" << transcripts();
    EXPECT_LE(panel->height, workArea.height - 8) << print(panel);

    // Header and footer in the window; the recent files below the middle.
    auto gear = element("Settings");
    auto quit = element("Quit");
    ASSERT_TRUE(gear && quit) << desk->describe();
    EXPECT_TRUE(inside(boxOf(*gear), *panel)) << print(boxOf(*gear)) << " in " << print(panel);
    EXPECT_TRUE(inside(boxOf(*quit), *panel)) << print(boxOf(*quit)) << " in " << print(panel);
    // The files' own notifications show their names too: only the panel's
    // rows count.
    auto row = [&](const std::string& name) -> std::optional<test::AccessibleElement> {
        for (const auto& e : desk->named(name))
            if (e.shows() && inside(boxOf(e), *panel)) return e;
        return std::nullopt;
    };
    EXPECT_FALSE(row("Scan 0.pdf")) << desk->describe();

    // The wheel over the middle scrolls it; End brings the last card in,
    // the oldest file above the footer; the header and footer stay.
    desk->desktop->click(panel->x + panel->width / 2, panel->y + panel->height / 2, 5);
    desk->desktop->key("End");
    std::optional<test::AccessibleElement> oldest;
    ASSERT_TRUE(phone->waitUntil([&] {
        oldest = row("Scan 0.pdf");
        return oldest.has_value();
    })) << desk->describe();
    EXPECT_LE(oldest->y + oldest->height, quit->y) << desk->describe();
    EXPECT_GE(oldest->y, panel->y);
    EXPECT_EQ(print(boxOf(*element("Settings"))), print(boxOf(*gear)));
    EXPECT_EQ(print(boxOf(*element("Quit"))), print(boxOf(*quit)));
    desk->desktop->screenshot(test::testOutputFolder() /
                              (std::string("tall-panel-") + screen.name + ".xwd"));

    // "Quit" is in reach: clicking it ends the program.
    desk->click(*element("Quit"));
    const auto status = desk->program->waitForExit();
    ASSERT_TRUE(status) << transcripts();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

INSTANTIATE_TEST_SUITE_P(Screens, TallPanelOnTheDesktop,
                         testing::Values(Screen{"At1280x800", "1280x800x24", 1280, 800},
                                         Screen{"At1440x900", "1440x900x24", 1440, 900}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The request window of a pairing the phone asks for, and the tray icon.

// Which of the user's two clicks the program reads first: the one into the
// request window, or the tray's (the tray passes its click on over the bus,
// beside the X server's queue of events, so on a busy machine it can come
// first).
enum class ReadFirst { windowClick, trayClick };
void PrintTo(ReadFirst r, std::ostream* out) {
    *out << (r == ReadFirst::windowClick ? "the window's click" : "the tray's click");
}

// The bench phone, linked but not paired, beside the program on its
// desktop.
class RequestWindowOnTheDesktop : public testing::TestWithParam<ReadFirst> {
  protected:
    void SetUp() override {
        PONTIL_NEED_DESKTOP_COMPUTERS(namespaces);
        desk = std::make_unique<test::DesktopComputer>(
            folder.path() / "alpha", "alpha", namespaces.name(0),
            test::XfceDesktop::Options{.screen = "1440x900x24", .panelSize = kTopPanel});
        ASSERT_EQ(desk->desktop->error(), "");
        auto& alpha = *desk->program;
        alpha.start();
        ASSERT_TRUE(test::waitUntil({&alpha}, [&] { return alpha.logged("Link up on TCP port"); }))
            << alpha.transcript();
        phone = std::make_unique<PhonePeer>(
            test::benchPhone(namespaces.name(1), folder.path(), "benchphone0000000000000000000072"),
            std::vector<test::PontilProcess*>{&alpha});
        ASSERT_TRUE(phone->start()) << phone->transcript();
        ASSERT_TRUE(phone->command("announce"));
        ASSERT_TRUE(phone->waitFor("linked")) << transcripts();
        ASSERT_TRUE(phone->waitUntil([&] { return alpha.logged("Connected to Bench Phone"); }))
            << transcripts();
    }

    // With what the program wrote until now, not only what was read.
    std::string transcripts() const {
        desk->program->drain(std::chrono::milliseconds(200));
        return "alpha:\n" + desk->program->transcript() + "phone:\n" + phone->transcript();
    }

    test::NetworkNamespaces namespaces{2};
    test::TempFolder folder;
    std::unique_ptr<test::DesktopComputer> desk;
    std::unique_ptr<PhonePeer> phone;
};

// The phone asks to pair; the user clicks into the request window (on its
// background, where a drag would move it) and then on the tray icon: the
// window stays where it is, whole on the screen, and the click reaches the
// tray, which opens the panel; the panel stays open until the user clicks
// elsewhere, whichever click the program read first.
TEST_P(RequestWindowOnTheDesktop, ItStaysWhereItIsWhenTheTrayIconIsClickedNext) {
    const ScreenBox screen{0, 0, 1440, 900};
    const fs::path shot = folder.path() / "tray.xwd";
    std::optional<ScreenBox> icon;
    ASSERT_TRUE(phone->waitUntil([&] {
        return (icon = test::trayItemBox(*desk->desktop, shot)).has_value();
    })) << transcripts();
    ASSERT_TRUE(phone->command("pair"));
    // Placed, and still there a moment later.
    std::optional<ScreenBox> placed;
    ASSERT_TRUE(phone->waitUntil([&] {
        auto before = windowTitled(*desk->desktop, "Pair");
        placed = windowTitled(*desk->desktop, "Pair");
        return placed && print(before) == print(placed);
    })) << transcripts();
    ASSERT_TRUE(inside(*placed, screen)) << print(placed);
    // Seen first: a press made before the window's guard opened is dropped
    // on its way in, and Qt would never read it.
    ASSERT_TRUE(phone->waitUntil([&] { return desk->guardOpen("Pair"); })) << transcripts();

    // Into the window, on the background of its top margin (its close
    // button is at the other end), while the program is held for a moment
    // as on a loaded machine: the press and the release both reach the
    // window manager before the program reads the press. Then the icon:
    // once the program has read the press (Qt stamps the window's user
    // time with it, or drops it when the user had turned to the tray by
    // then), or while it is still held, so that it finds the tray's call
    // beside the window's click when it goes on.
    const std::string id = std::regex_replace(
        test::output(desk->desktop->env() + " xdotool search --onlyvisible --name '^Pair$'"),
        std::regex("\\s+"), "");
    // Qt keeps the time on a window of its own that it names on the window.
    std::smatch timeWindow;
    const std::string named = test::output(desk->desktop->display().env() + " xprop -id " + id +
                                           " _NET_WM_USER_TIME_WINDOW");
    ASSERT_TRUE(std::regex_search(named, timeWindow, std::regex("0x[0-9a-f]+"))) << named;
    auto userTime = [&, window = timeWindow.str()] {
        return test::output(desk->desktop->display().env() + " xprop -id " + window +
                            " _NET_WM_USER_TIME");
    };
    const std::string before = userTime();
    auto clickIcon = [&] {
        desk->desktop->click(icon->x + icon->width / 2, icon->y + icon->height / 2);
    };
    ASSERT_EQ(::kill(desk->program->pid(), SIGSTOP), 0);
    desk->desktop->click(placed->x + placed->width - 30, placed->y + 12);
    if (GetParam() == ReadFirst::trayClick) {
        clickIcon();
        // A moment for the tray to pass the click on; later, the program
        // reads the clicks in their order and the case asks less of it.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ASSERT_EQ(::kill(desk->program->pid(), SIGCONT), 0);
    // Read, it is stamped; or, once the window manager turned to the tray
    // before the program read it, dropped as a click read too late.
    EXPECT_TRUE(phone->waitUntil([&] {
        return userTime() != before ||
               desk->program->logged("A click read after the user turned to another window");
    })) << before;
    if (GetParam() == ReadFirst::windowClick) clickIcon();

    // The click reached the tray, not a move of the window still in
    // progress: the panel opens, and stays open although the request
    // window had the focus.
    std::optional<ScreenBox> panel;
    EXPECT_TRUE(phone->waitUntil([&] {
        return (panel = windowTitled(*desk->desktop, "Pontil")).has_value();
    })) << transcripts();
    const auto opened = std::chrono::steady_clock::now();
    while (panel && std::chrono::steady_clock::now() - opened < std::chrono::seconds(3)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        panel = windowTitled(*desk->desktop, "Pontil");
    }
    EXPECT_TRUE(panel) << "the panel closed by itself\n" << transcripts();
    const auto now = windowTitled(*desk->desktop, "Pair");
    EXPECT_EQ(print(now), print(placed));
    EXPECT_TRUE(now && inside(*now, screen)) << print(now);
    desk->desktop->screenshot(test::testOutputFolder() / "request-and-tray.xwd");

    // A click back into the request window is the user leaving the panel;
    // the window stays put.
    desk->desktop->click(placed->x + placed->width - 30, placed->y + 12);
    EXPECT_TRUE(phone->waitUntil([&] { return !windowTitled(*desk->desktop, "Pontil"); }))
        << transcripts();
    EXPECT_EQ(print(windowTitled(*desk->desktop, "Pair")), print(placed));
}

INSTANTIATE_TEST_SUITE_P(ReadOrders, RequestWindowOnTheDesktop,
                         testing::Values(ReadFirst::windowClick, ReadFirst::trayClick),
                         [](const auto& info) {
                             return std::string(info.param == ReadFirst::windowClick
                                                    ? "WindowClickReadFirst"
                                                    : "TrayClickReadFirst");
                         });

}  // namespace
}  // namespace pontil

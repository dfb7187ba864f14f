#include <gtest/gtest.h>
#include <signal.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <thread>

#include "Pontil/services/WidgetSnapshot.h"
#include "PontilKit/base/JSONValue.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestFiles.h"
#include "tests/support/X11Session.h"
#include "tests/support/XfceDesktop.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::has;
using test::output;
using test::ScreenBox;
using Phone = WidgetSnapshot::Phone;

const WidgetSnapshot kOne{{{"a", "Pixel 9", false, 82, true, false, true}}};
// Five phones whose first three, the ones drawn, look unlike the gallery's
// sample: charging while low and out of reach, over 100 %, and a tablet with
// no charge known; the last two are the sample's and must not show.
const WidgetSnapshot kFive{{{"a", "Moto", false, 9, true, true, false},
                            {"b", "Nokia", false, 150, false, false, true},
                            {"c", "Tab S9", true, std::nullopt, false, false, true},
                            {"d", "Pixel 9", false, 82, true, false, true},
                            {"e", "TECNO", false, 12, false, true, false}}};

// The widget program of one user: its own home and data folder, on an X
// server of the test's own with a window manager.
class WidgetProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "openbox", "xprop", "xdotool", "xwd"})
            if (!test::installed(tool)) PONTIL_SKIP() << tool << " is not installed";
        ASSERT_TRUE(display.started()) << display.transcript();
        manager = std::make_unique<test::WindowManager>(display);
        ASSERT_TRUE(manager->started()) << manager->failures();
    }

    fs::path home() const { return folder.path() / "home"; }
    fs::path support() const { return home() / ".local/share/Pontil"; }
    std::vector<std::string> settings() const {
        return {"HOME=" + home().string(), "XDG_DATA_HOME=" + (home() / ".local/share").string(),
                "XDG_CONFIG_HOME=" + (home() / ".config").string(),
                // No bus but the test's own: widgets of tests running side
                // by side on the runner's bus would end each other by family.
                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder.path() / "no-bus").string(),
                // Drawn the way --png draws, so the two can be compared.
                "QT_QUICK_BACKEND=software"};
    }
    std::vector<std::string> command(std::vector<std::string> extra,
                                     std::vector<std::string> environment) const {
        std::vector<std::string> argv = {"env"};
        for (const auto& s : settings()) argv.push_back(s);
        argv.insert(argv.end(), environment.begin(), environment.end());
        argv.push_back(PONTIL_WIDGET_PROGRAM);
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }
    // Starts the widget on the display; its window id (decimal), once shown.
    std::string start(std::vector<std::string> extra = {},
                      std::vector<std::string> environment = {}) {
        environment.push_back(display.setting());
        environment.push_back("QT_QPA_PLATFORM=xcb");
        widget = std::make_unique<ChildProcess>(command(std::move(extra), environment));
        auto found = test::waitFor(
            [&] {
                return output(display.env() + " xdotool search --onlyvisible --pid " +
                              std::to_string(widget->pid()));
            },
            [](const std::string& s) { return !test::windowIds(s).empty(); });
        auto ids = test::windowIds(found);
        return ids.empty() ? std::string() : ids.front();
    }
    // What --png renders of the file as it is now.
    QImage render(const std::string& family) {
        auto file = folder.path() / ("expected-" + family + ".png");
        ChildProcess child(command({"--family", family, "--png", file.string()}, {}));
        auto status = child.waitForExit();
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << child.transcript();
        return QImage(QString::fromStdString(file.string()));
    }
    // The window's pixels as the X server has them.
    test::Screenshot grab(const std::string& window) {
        auto file = folder.path() / "window.xwd";
        output(display.env() + " xwd -silent -id " + window + " -out " + file.string());
        return test::readScreenshot(file);
    }
    // How many 10 x 10 blocks differ in their mean colour by more than a
    // little: the window server's text smoothing may differ from the
    // offscreen render's pixel by pixel, a different drawing differs by
    // blocks. -1 when the sizes differ.
    static int differing(const test::Screenshot& shot, const QImage& expected) {
        if (shot.width != expected.width() || shot.height != expected.height()) return -1;
        int count = 0;
        for (int by = 0; by + 10 <= shot.height; by += 10)
            for (int bx = 0; bx + 10 <= shot.width; bx += 10) {
                int sum[2][3] = {};
                for (int y = by; y < by + 10; ++y)
                    for (int x = bx; x < bx + 10; ++x) {
                        uint32_t got = shot.at(x, y);
                        QRgb want = expected.pixel(x, y);
                        sum[0][0] += int((got >> 16) & 0xFF);
                        sum[0][1] += int((got >> 8) & 0xFF);
                        sum[0][2] += int(got & 0xFF);
                        sum[1][0] += qRed(want);
                        sum[1][1] += qGreen(want);
                        sum[1][2] += qBlue(want);
                    }
                for (int c = 0; c < 3; ++c)
                    if (std::abs(sum[0][c] - sum[1][c]) > 12 * 100) {
                        ++count;
                        break;
                    }
            }
        return count;
    }

    test::TempFolder folder;
    test::XvfbDisplay display;
    std::unique_ptr<test::WindowManager> manager;
    std::unique_ptr<ChildProcess> widget;
};

TEST_F(WidgetProgram, StaysBelowOffTheTaskbarAndPagerOnEveryDesktopAtItsSize) {
    struct Case {
        const char* family;
        const char* size;
    } cases[] = {{"small", "170x170"}, {"medium", "364x170"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        auto window = start({"--family", c.family});
        ASSERT_FALSE(window.empty()) << widget->transcript();
        auto id = test::hexWindow(window);
        auto state = test::waitFor(
            [&] { return output(display.env() + " xprop -id " + id + " _NET_WM_STATE"); },
            [](const std::string& s) { return has(s, "_NET_WM_STATE_BELOW"); });
        // On every desktop is the desktop number 0xFFFFFFFF below; the window
        // manager need not also call that sticky.
        for (const char* atom :
             {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
            EXPECT_TRUE(has(state, atom)) << atom << " in " << state;
        EXPECT_FALSE(has(state, "_NET_WM_STATE_ABOVE")) << state;
        EXPECT_TRUE(
            has(output(display.env() + " xprop -id " + id + " _NET_WM_DESKTOP"), "4294967295"));
        auto geometry = output(display.env() + " xdotool getwindowgeometry " + window);
        EXPECT_TRUE(has(geometry, c.size)) << geometry;
        widget.reset();
    }
}

TEST_F(WidgetProgram, ReplacingTheFileRedrawsItAsTheRenderOfTheNewFileShows) {
    kOne.save(support());
    auto window = start({"--family", "medium"});
    ASSERT_FALSE(window.empty()) << widget->transcript();
    const QImage one = render("medium");
    ASSERT_FALSE(one.isNull());
    auto shown = [&](const QImage& expected) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int last = -1;
        while (std::chrono::steady_clock::now() < deadline) {
            last = differing(grab(window), expected);
            if (last == 0) return last;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return last;
    };
    EXPECT_EQ(shown(one), 0);
    const test::Screenshot before = grab(window);

    // The application replaces the file by renaming a new one in.
    kFive.save(support());
    const QImage five = render("medium");
    EXPECT_EQ(shown(five), 0) << "the window does not show the new file";
    EXPECT_GT(differing(before, five), 10) << "the two files look alike";
    // And the file going away altogether shows no phone.
    fs::remove(WidgetSnapshot::file(support()));
    EXPECT_EQ(shown(render("medium")), 0);
}

TEST_F(WidgetProgram, AClickTogglesTheRunningPontilsPanel) {
    test::NetworkNamespaces namespaces{1};
    if (!namespaces.error().empty())
        PONTIL_SKIP() << "cannot create network namespaces: " << namespaces.error();
    fs::create_directories(folder.path() / "bus");
    test::SessionBus bus(folder.path() / "bus");
    ASSERT_FALSE(bus.address().empty()) << bus.transcript();
    test::PontilProcess::Options o;
    o.program = PONTIL_PROGRAM;
    o.netns = namespaces.name(0);
    o.hostName = "alpha";
    o.home = folder.path() / "pontil";
    o.environment.push_back(bus.setting());
    test::PontilProcess pontil(o);
    pontil.start();
    ASSERT_TRUE(test::waitUntil({&pontil}, [&] { return pontil.logged("Link up on TCP port"); }))
        << pontil.transcript();

    auto window = start({}, {bus.setting()});
    ASSERT_FALSE(window.empty()) << widget->transcript();
    auto click = [&] {
        output(display.env() + " xdotool mousemove --window " + window + " 60 60 click 1");
    };
    click();
    EXPECT_TRUE(test::waitUntil({&pontil}, [&] { return pontil.logged("Panel shown"); }))
        << pontil.transcript() << widget->transcript();
    click();
    EXPECT_TRUE(test::waitUntil({&pontil}, [&] { return pontil.logged("Panel hidden"); }))
        << pontil.transcript() << widget->transcript();
}

// The widget on a whole desktop (xfwm4 under a panel, the desktop's bus) in
// a home of its own, moved with the pointer as a person does.
class WidgetOnTheDesktop : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto tool = test::XfceDesktop::missing(); !tool.empty())
            PONTIL_SKIP() << tool << " is not installed";
        desktop = std::make_unique<test::XfceDesktop>(folder.path() / "desktop");
        ASSERT_TRUE(desktop->error().empty()) << desktop->error();
    }

    fs::path home() const { return folder.path() / "home"; }
    std::unique_ptr<ChildProcess> run(const std::string& family) const {
        std::vector<std::string> argv = {
            "env", "HOME=" + home().string(), "XDG_DATA_HOME=" + (home() / ".local/share").string(),
            "XDG_CONFIG_HOME=" + (home() / ".config").string(), "QT_QPA_PLATFORM=xcb"};
        for (const auto& s : desktop->programSettings()) argv.push_back(s);
        argv.insert(argv.end(), {PONTIL_WIDGET_PROGRAM, "--family", family});
        return std::make_unique<ChildProcess>(argv);
    }
    // The program's window (decimal id) once it shows; empty if none does.
    std::string windowOf(ChildProcess& widget) const {
        auto found = test::waitFor(
            [&] {
                return output(desktop->display().env() + " xdotool search --onlyvisible --pid " +
                              std::to_string(widget.pid()));
            },
            [](const std::string& s) { return !test::windowIds(s).empty(); });
        auto ids = test::windowIds(found);
        return ids.empty() ? std::string() : ids.front();
    }
    static std::string print(const std::optional<ScreenBox>& b) {
        if (!b) return "gone";
        return std::to_string(b->x) + "," + std::to_string(b->y) + " " + std::to_string(b->width) +
               "x" + std::to_string(b->height);
    }
    // Where the window stands once the window manager has placed it: the
    // same box read twice, a moment apart.
    std::optional<ScreenBox> settled(const std::string& window) const {
        std::string before;
        auto last = test::waitFor(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                auto now = print(desktop->windowBox(window));
                std::swap(before, now);
                return now == before ? before : std::string();
            },
            [](const std::string& s) { return !s.empty() && s != "gone"; });
        return last.empty() ? std::nullopt : desktop->windowBox(window);
    }
    // Presses on the window at `at` (its corner plus 85, 85), drags by
    // (dx, dy) and lets go. The window manager takes the pointer over only
    // once the program has read the drag, late on a loaded machine: the
    // pointer stays a little past the press, shaking by a pixel, until the
    // window follows, and only then goes the rest of the way.
    void drag(const ScreenBox& at, int dx, int dy) const {
        const std::string xdotool = desktop->display().env() + " xdotool ";
        auto pointTo = [&](int x, int y) {
            output(xdotool + "mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
        };
        const int px = at.x + 85, py = at.y + 85;
        pointTo(px, py);
        output(xdotool + "mousedown 1");
        int shake = 0;
        test::waitFor(
            [&] {
                pointTo(px + 15 + shake, py + 15);
                shake = 1 - shake;
                return print(desktop->windowBox(windowId));
            },
            [&](const std::string& s) { return s != print(at); });
        pointTo(px + 15 + dx, py + 15 + dy);
        test::waitFor([&] { return print(desktop->windowBox(windowId)); },
                      [&](const std::string&) {
                          auto box = desktop->windowBox(windowId);
                          return box && std::abs(box->x - (at.x + dx)) <= 2 &&
                                 std::abs(box->y - (at.y + dy)) <= 2;
                      });
        output(xdotool + "mouseup 1");
    }
    // The corner stored for `family`, as the widget's settings file has it.
    std::optional<std::pair<int64_t, int64_t>> stored(const std::string& family) const {
        std::ifstream in(home() / ".config/Pontil/widget.json");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto value = JSONValue::decode(text);
        const JSONObject* file = value ? value->asObject() : nullptr;
        auto place = file ? file->find(family + "Place") : JSONObject::const_iterator();
        if (!file || place == file->end() || !place->second.asObject()) return std::nullopt;
        const auto& corner = *place->second.asObject();
        if (!corner.count("x") || !corner.count("y")) return std::nullopt;
        auto x = corner.at("x").intValue(), y = corner.at("y").intValue();
        if (!x || !y) return std::nullopt;
        return std::pair(*x, *y);
    }

    test::TempFolder folder;
    std::unique_ptr<test::XfceDesktop> desktop;
    std::string windowId;
};

TEST_F(WidgetOnTheDesktop, ADraggedWidgetStaysWhereItWasDroppedAndComesBackThereWhenStartedAgain) {
    auto widget = run("small");
    windowId = windowOf(*widget);
    ASSERT_FALSE(windowId.empty()) << widget->transcript();
    const auto start = settled(windowId);
    ASSERT_TRUE(start) << widget->transcript();
    // Towards the screen's middle, wherever it started (1280 x 800).
    const int dx = start->x > 640 ? -300 : 300, dy = start->y > 400 ? -150 : 150;
    drag(*start, dx, dy);
    const auto dropped = settled(windowId);
    ASSERT_TRUE(dropped);
    EXPECT_NEAR(dropped->x, start->x + dx, 2) << print(start) << " -> " << print(dropped);
    EXPECT_NEAR(dropped->y, start->y + dy, 2) << print(start) << " -> " << print(dropped);

    // Kept once it came to rest; the program is then ended as a session's
    // end would, without a chance to write anything more.
    const std::pair<int64_t, int64_t> corner(dropped->x, dropped->y);
    test::waitFor([&] { return stored("small") == corner ? "kept" : ""; },
                  [](const std::string& s) { return !s.empty(); });
    ASSERT_EQ(stored("small"), corner) << widget->transcript();
    widget.reset();
    widget = run("small");
    windowId = windowOf(*widget);
    ASSERT_FALSE(windowId.empty()) << widget->transcript();
    EXPECT_EQ(print(settled(windowId)), print(dropped));

    // The other family, shown for the first time, stands clear of the kept
    // place, which here covers its default one.
    auto medium = run("medium");
    const std::string mediumWindow = windowOf(*medium);
    ASSERT_FALSE(mediumWindow.empty()) << medium->transcript();
    const auto a = settled(windowId), b = settled(mediumWindow);
    ASSERT_TRUE(a && b);
    const bool apart = a->x + a->width <= b->x || b->x + b->width <= a->x ||
                       a->y + a->height <= b->y || b->y + b->height <= a->y;
    EXPECT_TRUE(apart) << print(a) << " and " << print(b);
}

// After the drop has been kept, a move the user did not make (another
// program's request, carried out by the window manager) is not kept as the
// user's place.
TEST_F(WidgetOnTheDesktop, AMoveAfterTheDropThatTheUserDidNotMakeIsNotKept) {
    auto widget = run("small");
    windowId = windowOf(*widget);
    ASSERT_FALSE(windowId.empty()) << widget->transcript();
    const auto start = settled(windowId);
    ASSERT_TRUE(start) << widget->transcript();
    const int dx = start->x > 640 ? -300 : 300, dy = start->y > 400 ? -150 : 150;
    drag(*start, dx, dy);
    const auto dropped = settled(windowId);
    ASSERT_TRUE(dropped);
    const std::pair<int64_t, int64_t> corner(dropped->x, dropped->y);
    test::waitFor([&] { return stored("small") == corner ? "kept" : ""; },
                  [](const std::string& s) { return !s.empty(); });
    ASSERT_EQ(stored("small"), corner) << widget->transcript();

    output(desktop->display().env() + " xdotool windowmove " + windowId + " " +
           std::to_string(dropped->x - dx / 2) + " " + std::to_string(dropped->y - dy / 2));
    const auto moved = settled(windowId);
    ASSERT_TRUE(moved);
    ASSERT_NE(print(moved), print(dropped)) << "the window manager did not move it";
    // Many times what the program lets a move settle before it keeps it.
    const auto corners = [&] {
        auto place = stored("small");
        return place ? std::to_string(place->first) + "," + std::to_string(place->second) : "none";
    };
    const std::string kept = std::to_string(corner.first) + "," + std::to_string(corner.second);
    EXPECT_EQ(
        test::waitFor(
            corners, [&](const std::string& s) { return s != kept; }, std::chrono::seconds(4)),
        kept)
        << print(dropped) << " -> " << print(moved);
}

// Each family stands at a place of its own; a second widget of a family
// already shown would stand on it, and ends instead.
TEST_F(WidgetOnTheDesktop, TheTwoFamiliesStartApartAndASecondOfOneFamilyEnds) {
    auto small = run("small");
    auto medium = run("medium");
    const std::string smallWindow = windowOf(*small), mediumWindow = windowOf(*medium);
    ASSERT_FALSE(smallWindow.empty()) << small->transcript();
    ASSERT_FALSE(mediumWindow.empty()) << medium->transcript();
    const auto a = settled(smallWindow), b = settled(mediumWindow);
    ASSERT_TRUE(a && b);
    const bool apart = a->x + a->width <= b->x || b->x + b->width <= a->x ||
                       a->y + a->height <= b->y || b->y + b->height <= a->y;
    EXPECT_TRUE(apart) << print(a) << " and " << print(b);

    auto again = run("small");
    auto status = again->waitForExit(std::chrono::seconds(60));
    ASSERT_TRUE(status) << "a second small widget stays: " << again->transcript();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << again->transcript();
    EXPECT_EQ(test::windowIds(output(desktop->display().env() +
                                     " xdotool search --onlyvisible --name '^Phone battery$'"))
                  .size(),
              2u);
    EXPECT_EQ(print(desktop->windowBox(smallWindow)), print(a));
}

// The review renders: both families with the sample (the gallery), no
// phone and five phones, light and dark.
TEST_F(WidgetProgram, RendersBothFamiliesInBothAppearances) {
    const char* review = std::getenv("PONTIL_REVIEW_DIR");
    if (!test::TrayWatcher::available()) PONTIL_SKIP() << "python3-dbusmock is not installed";
    for (int scheme : {2, 1}) {
        const std::string look = scheme == 1 ? "dark" : "light";
        fs::create_directories(folder.path() / look);
        test::SessionBus bus(folder.path() / look);
        ASSERT_FALSE(bus.address().empty());
        test::Service portal({"env", bus.setting(), "PYTHONUNBUFFERED=1", "/usr/bin/python3", "-m",
                              "dbusmock", "-t",
                              std::string(PONTIL_TEST_SCRIPTS) + "/settings_portal.py", "-p",
                              "{\"scheme\": " + std::to_string(scheme) + "}"});
        ASSERT_TRUE(
            bool(portal.child().waitForLine([](const std::string& l) { return l == "READY"; })));
        struct Case {
            const char* name;
            std::optional<WidgetSnapshot> file;
            std::vector<std::string> arguments;
        } cases[] = {
            {"sample", std::nullopt, {"--gallery"}},
            {"empty", WidgetSnapshot{}, {}},
            {"five", kFive, {}},
        };
        std::map<std::string, QImage> drawn;
        for (const auto& c : cases) {
            for (const char* family : {"small", "medium"}) {
                SCOPED_TRACE(look + " " + c.name + " " + family);
                fs::remove_all(support());
                if (c.file) c.file->save(support());
                auto file = folder.path() /
                            (std::string("widget-") + family + "-" + c.name + "-" + look + ".png");
                auto argv = command({"--family", family, "--png", file.string()}, {bus.setting()});
                argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
                ChildProcess child(argv);
                auto status = child.waitForExit();
                ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
                    << child.transcript();
                QImage image(QString::fromStdString(file.string()));
                ASSERT_EQ(image.width(), std::string(family) == "small" ? 170 : 364);
                ASSERT_EQ(image.height(), 170);
                // The card follows the appearance: light or dark in its middle.
                const int light = qGray(image.pixel(image.width() - 3, image.height() - 3));
                EXPECT_EQ(light > 128, scheme == 2) << light;
                if (review)
                    fs::copy_file(file, fs::path(review) / file.filename(),
                                  fs::copy_options::overwrite_existing);
                drawn[std::string(family) + c.name] = image;
            }
        }
        // Five phones draw their first three, which are not the sample's.
        for (const char* family : {"small", "medium"})
            EXPECT_NE(drawn[std::string(family) + "five"], drawn[std::string(family) + "sample"])
                << look << " " << family;
    }
}

}  // namespace
}  // namespace pontil

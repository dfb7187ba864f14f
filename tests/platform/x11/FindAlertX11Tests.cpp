// The find alert as the user meets it: a real window on an X server of the
// program's own (Xvfb) under openbox, looked at with xprop and clicked with
// xdotool, and its sound on a PulseAudio server of the test's own with a
// null sink, read with pactl. The sound theme is the test's own copy of
// the freedesktop sounds, so a sound can be left out.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>

#include "Pontil/platform/linux/CanberraRinger.h"
#include "Pontil/platform/linux/QtMainQueue.h"
#include "Pontil/platform/linux/X11WindowState.h"
#include "Pontil/services/FindPlugin.h"
#include "Pontil/services/qml/QuickFindAlert.h"
#include "Pontil/ui/qml/UiModule.h"
#include "tests/support/Environment.h"
#include "tests/support/Needs.h"
#include "tests/support/PulseAudio.h"
#include "tests/support/TestFiles.h"
#include "tests/support/X11Session.h"
#include "tests/support/XfceDesktop.h"

Q_IMPORT_QML_PLUGIN(Pontil_UiPlugin)
Q_IMPORT_QML_PLUGIN(Pontil_ServicesPlugin)

namespace pontil {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kThemeSounds = "/usr/share/sounds/freedesktop/stereo";

std::string onDisplay(const std::string& command) {
    return test::output("DISPLAY=" + qEnvironmentVariable("DISPLAY").toStdString() + " " + command);
}

// The sink inputs' indexes, each with its volume line and event id.
struct SinkInput {
    int index = 0;
    std::string volume;
    std::string event;
};

class FindAlertX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        UiModule::prepare(engine);
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            PONTIL_SKIP() << "no X server (Xvfb) could be started";
        for (const char* tool : {"openbox", "xprop", "xdotool", "pactl", "pulseaudio"})
            if (!test::installed(tool)) PONTIL_SKIP() << tool << " is not installed";
        if (!fs::exists(kThemeSounds / "bell.oga"))
            PONTIL_SKIP() << "sound-theme-freedesktop is not installed";
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // One window manager for the suite on the program's X server, gone
        // with the suite: the program's other suites expect none. It is
        // ready once its event loop answers a request (a switch to the
        // second desktop, then back): the root's check property comes early
        // in its start-up, and under load an alert shown then was seen
        // still unmanaged, never mapped, a minute later. One that never
        // answers is started afresh, as the other suites' managers are.
        if (!manager) {
            std::string failures;
            manager = test::startUntilReady(
                {"env", "DISPLAY=" + qEnvironmentVariable("DISPLAY").toStdString(), "openbox",
                 "--sm-disable"},
                [] {
                    onDisplay("xdotool set_desktop 1");
                    return onDisplay("xprop -root _NET_SUPPORTING_WM_CHECK _NET_CURRENT_DESKTOP");
                },
                [](const std::string& s) {
                    return test::has(s, "window id") &&
                           test::has(s, "_NET_CURRENT_DESKTOP(CARDINAL) = 1");
                },
                "openbox", failures);
            ASSERT_TRUE(manager) << failures;
            const std::string back = test::waitFor(
                [] {
                    onDisplay("xdotool set_desktop 0");
                    return onDisplay("xprop -root _NET_CURRENT_DESKTOP");
                },
                [](const std::string& s) { return test::has(s, "= 0"); });
            ASSERT_TRUE(test::has(back, "= 0")) << back;
        }
        // The theme's two sounds; the loop is the short bell, so loops come
        // quickly.
        theme("alarm-clock-elapsed", kThemeSounds / "bell.oga");
        theme("bell", kThemeSounds / "bell.oga");
        environment.set("XDG_DATA_DIRS", folder.path() / "share");
        environment.set("XDG_DATA_HOME", folder.path() / "home");
        // libcanberra remembers each sound's file (or its absence) in a
        // cache under XDG_CACHE_HOME, shared by every process of the user
        // and trusted while the theme folders look unchanged; tests running
        // beside this one would answer its lookups from their own themes
        // (a missing alarm, another test's file). It makes the folder, with
        // its parents, and keeps the cache open for the rest of the process,
        // so a case after one without the alarm would ring the bell. A
        // folder inside a plain file cannot be made: every sound is looked
        // up in this theme.
        std::ofstream(folder.path() / "not-a-folder") << "";
        environment.set("XDG_CACHE_HOME", folder.path() / "not-a-folder" / "cache");
        environment.set("PULSE_SERVER", pulse.address());
        environment.set("PULSE_CLIENTCONFIG", folder.path() / "client.conf");
        std::ofstream(folder.path() / "client.conf") << "autospawn = no\n";
        ASSERT_TRUE(pulse.running()) << "the test's sound server did not start";

        plugin->main = main;
        plugin->ringer = std::make_shared<CanberraRinger>();
        plugin->alert = alert;
    }
    static void TearDownTestSuite() { manager.reset(); }
    void TearDown() override {
        if (alert->window() && alert->window()->isVisible()) alert->foundIt();
        plugin.reset();
        QCoreApplication::processEvents();
    }

    void theme(const std::string& sound, const fs::path& from) {
        auto stereo = folder.path() / "share" / "sounds" / "freedesktop" / "stereo";
        fs::create_directories(stereo);
        std::ofstream(stereo.parent_path() / "index.theme")
            << "[Sound "
               "Theme]\nName=Default\nDirectories=stereo\n\n[stereo]\nOutputProfile=stereo\n";
        fs::copy_file(from, stereo / (sound + ".oga"), fs::copy_options::overwrite_existing);
    }
    void drop(const std::string& sound) {
        fs::remove(folder.path() / "share" / "sounds" / "freedesktop" / "stereo" /
                   (sound + ".oga"));
    }

    // The event loop runs until `done` holds or a generous deadline passes.
    template <class Condition>
    bool spinUntil(Condition done, std::chrono::seconds limit = 60s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    std::vector<SinkInput> sinkInputs() {
        std::vector<SinkInput> inputs;
        std::string text = test::output("pactl -s " + pulse.address() + " list sink-inputs");
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            std::smatch m;
            if (std::regex_search(line, m, std::regex("^Sink Input #([0-9]+)")))
                inputs.push_back({std::stoi(m[1]), "", ""});
            else if (!inputs.empty() && std::regex_search(line, m, std::regex("^\\s*Volume: (.*)")))
                inputs.back().volume = m[1];
            else if (!inputs.empty() &&
                     std::regex_search(line, m, std::regex("event\\.id = \"([^\"]*)\"")))
                inputs.back().event = m[1];
        }
        return inputs;
    }

    static QQuickItem* find(QQuickItem* item, const QString& name) {
        if (item->objectName() == name) return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = find(child, name)) return found;
        return nullptr;
    }
    QQuickItem* part(const char* name) const {
        return alert->window() ? find(alert->window()->contentItem(), name) : nullptr;
    }
    // What the input guard's opening waits on, for a failure to name.
    static std::string guardState(QQuickItem* guard) {
        std::string s = "guard closed";
        if (QQuickWindow* w = guard->window())
            s += "; window visible=" + std::to_string(w->isVisible()) +
                 " exposed=" + std::to_string(w->isExposed()) +
                 " opacity=" + std::to_string(w->opacity());
        for (QQuickItem* item = guard->parentItem(); item; item = item->parentItem())
            s += std::string("; ") + item->metaObject()->className() +
                 " visible=" + std::to_string(item->isVisible()) +
                 " opacity=" + std::to_string(item->opacity());
        return s;
    }
    bool alertShown() const { return alert->window() && alert->window()->isVisible(); }

    // The alert's window as the screen shows it, read until it is mapped
    // and none of its pixels two in from its edges is black; the last
    // reading when it never was.
    test::WindowOnScreen alertOnScreen() {
        const std::string id = "0x" + QString::number(alert->window()->winId(), 16).toStdString();
        const std::string display = "DISPLAY=" + qEnvironmentVariable("DISPLAY").toStdString();
        test::WindowOnScreen seen;
        spinUntil([&] {
            seen = test::windowOnScreen(display, id, folder.path() / "screen.xwd", 2);
            return seen.mapped && seen.noneBlack();
        });
        return seen;
    }

    static inline std::unique_ptr<test::Service> manager;
    test::TempFolder folder;
    // Given back as each case ends: the window manager a later round starts
    // must not meet this case's cache folder, which cannot be made.
    test::EnvironmentChanges environment;
    test::PulseAudioServer pulse;
    std::shared_ptr<QtMainQueue> main = std::make_shared<QtMainQueue>();
    QQmlEngine engine;
    std::shared_ptr<QuickFindAlert> alert =
        std::make_shared<QuickFindAlert>(engine, &X11WindowState::keepFloating);
    std::shared_ptr<FindPlugin> plugin = std::make_shared<FindPlugin>();
};

TEST_F(FindAlertX11, RingsAboveTheOtherWindowsUntilFoundItIsClicked) {
    plugin->ring("Ada's Phone");
    // Not modal: the call is back and the main loop keeps running.
    ASSERT_TRUE(alertShown());
    bool ran = false;
    main->post([&] { ran = true; });
    EXPECT_TRUE(spinUntil([&] { return ran; }));

    ASSERT_TRUE(part("findAlertTitle") && part("findAlertMessage") && part("findAlertButton"));
    EXPECT_EQ(part("findAlertTitle")->property("text").toString(), "Here I am");
    EXPECT_EQ(part("findAlertMessage")->property("text").toString(),
              "Ada's Phone is looking for this computer.");
    EXPECT_EQ(part("findAlertButton")->property("text").toString(), "Found it");

    auto id = QString::number(alert->window()->winId(), 16).toStdString();
    EXPECT_TRUE(test::has(
        test::waitFor([&] { return onDisplay("xprop -id 0x" + id + " _NET_WM_STATE"); },
                      [](const std::string& s) { return test::has(s, "_NET_WM_STATE_ABOVE"); }),
        "_NET_WM_STATE_ABOVE"));

    // One stream at full volume, played again and again: three new
    // streams after the first.
    std::vector<int> seen;
    EXPECT_TRUE(spinUntil([&] {
        auto inputs = sinkInputs();
        if (inputs.size() > 1) return false;
        for (const auto& input : inputs) {
            EXPECT_TRUE(test::has(input.volume, "100%")) << input.volume;
            EXPECT_EQ(input.event, "alarm-clock-elapsed");
            if (seen.empty() || seen.back() != input.index) seen.push_back(input.index);
        }
        return seen.size() >= 4;
    })) << seen.size();
    // A second request, from either phone, while it is open: nothing new.
    plugin->ring("Ada's Phone");
    plugin->ring("Bo's Tablet");
    EXPECT_LE(sinkInputs().size(), 1u);
    EXPECT_EQ(part("findAlertMessage")->property("text").toString(),
              "Ada's Phone is looking for this computer.");

    // The user clicks "Found it", once the alert has been on screen a
    // moment: it takes no click before.
    QQuickItem* guard = part("inputGuard");
    ASSERT_TRUE(guard);
    ASSERT_TRUE(spinUntil([&] { return guard->property("open").toBool(); }))
        // Whether the window manager took the window in, and how it fares.
        << guardState(guard) << "\n"
        << onDisplay("xwininfo -id 0x" + id) << onDisplay("xprop -id 0x" + id + " WM_STATE")
        << "openbox: "
        << test::output("ps -o stat,etime,time,wchan:32 -p " +
                        std::to_string(manager->child().pid()))
        << manager->child().transcript();
    auto* button = part("findAlertButton");
    // Relative to the window as the X server has it, wherever the window
    // manager put it.
    QPointF inWindow = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    auto click = std::async(std::launch::async, [&] {
        return onDisplay("xdotool mousemove --window 0x" + id + " " +
                         std::to_string(int(inWindow.x())) + " " +
                         std::to_string(int(inWindow.y())) + " click 1");
    });
    EXPECT_TRUE(spinUntil([&] { return !alertShown() && !plugin->alertOpen(); }));
    click.wait();
    EXPECT_TRUE(spinUntil([&] { return sinkInputs().empty(); }));

    // Answered: the next request rings again.
    plugin->ring("Bo's Tablet");
    ASSERT_TRUE(alertShown());
    EXPECT_EQ(part("findAlertMessage")->property("text").toString(),
              "Bo's Tablet is looking for this computer.");
    EXPECT_TRUE(spinUntil([&] { return sinkInputs().size() == 1; }));
}

// Without a compositing manager (openbox has none) the window shows its
// content when it first shows, and again when the next request shows it,
// without being moved or covered.
TEST_F(FindAlertX11, TheAlertPaintsAtEachShowing) {
    for (const char* phone : {"Ada's Phone", "Bo's Tablet"}) {
        plugin->ring(phone);
        ASSERT_TRUE(alertShown());
        const auto seen = alertOnScreen();
        ASSERT_TRUE(seen.mapped && seen.pixels.size() == 5u)
            << phone << ": the alert's window never showed; " << seen.describe();
        EXPECT_TRUE(seen.noneBlack()) << phone << ": black on the screen; " << seen.describe();
        alert->foundIt();
        ASSERT_TRUE(spinUntil([&] { return !plugin->alertOpen(); }));
    }
}

TEST_F(FindAlertX11, WithoutTheAlarmSoundTheBellRings) {
    drop("alarm-clock-elapsed");
    plugin->ring("Ada's Phone");
    ASSERT_TRUE(alertShown());
    std::string event;
    EXPECT_TRUE(spinUntil([&] {
        auto inputs = sinkInputs();
        if (!inputs.empty()) event = inputs[0].event;
        return !event.empty();
    }));
    EXPECT_EQ(event, "bell") << test::output("pactl -s " + pulse.address() + " list sink-inputs");
}

TEST_F(FindAlertX11, WithoutASoundServerTheAlertStillOpensAndGuards) {
    environment.set("PULSE_SERVER", "unix:" + (folder.path() / "nobody-here").string());
    plugin->ring("Ada's Phone");
    ASSERT_TRUE(alertShown());
    plugin->ring("Bo's Tablet");
    EXPECT_EQ(part("findAlertMessage")->property("text").toString(),
              "Ada's Phone is looking for this computer.");
    alert->foundIt();
    EXPECT_FALSE(plugin->alertOpen());
}

}  // namespace
}  // namespace pontil

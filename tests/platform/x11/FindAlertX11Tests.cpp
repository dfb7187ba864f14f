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
        // Once per program: one X server, one window manager.
        static auto* manager =
            new test::Service({"env", "DISPLAY=" + qEnvironmentVariable("DISPLAY").toStdString(),
                               "openbox", "--sm-disable"});
        (void)manager;
        ASSERT_TRUE(test::has(
            test::waitFor([] { return onDisplay("xprop -root _NET_SUPPORTING_WM_CHECK"); },
                          [](const std::string& s) { return test::has(s, "window id"); }),
            "window id"));
        // The theme's two sounds; the loop is the short bell, so loops come
        // quickly.
        theme("alarm-clock-elapsed", kThemeSounds / "bell.oga");
        theme("bell", kThemeSounds / "bell.oga");
        ::setenv("XDG_DATA_DIRS", (folder.path() / "share").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder.path() / "home").c_str(), 1);
        // libcanberra remembers each sound's file (or its absence) in a
        // cache under XDG_CACHE_HOME, shared by every process of the user
        // and trusted while the theme folders look unchanged; tests running
        // beside this one would answer its lookups from their own themes
        // (a missing alarm, another test's file). Its cache folder here
        // cannot be made, so every sound is looked up in this theme.
        ::setenv("XDG_CACHE_HOME", (folder.path() / "absent" / "cache").c_str(), 1);
        ::setenv("PULSE_SERVER", pulse.address().c_str(), 1);
        ::setenv("PULSE_CLIENTCONFIG", (folder.path() / "client.conf").c_str(), 1);
        std::ofstream(folder.path() / "client.conf") << "autospawn = no\n";
        ASSERT_TRUE(pulse.running()) << "the test's sound server did not start";

        plugin->main = main;
        plugin->ringer = std::make_shared<CanberraRinger>();
        plugin->alert = alert;
    }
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
    bool alertShown() const { return alert->window() && alert->window()->isVisible(); }

    // The alert's window as the screen shows it, seen in a screenshot of
    // the whole screen: the pixels at its centre and at its four corners
    // (two pixels in), waiting until none is black; the last reading when
    // some stayed black.
    std::vector<uint32_t> alertOnScreen() {
        auto id = QString::number(alert->window()->winId(), 16).toStdString();
        const auto file = folder.path() / "screen.xwd";
        std::vector<uint32_t> seen;
        spinUntil([&] {
            seen.clear();
            std::smatch x, y, w, h;
            const std::string info = onDisplay("xwininfo -id 0x" + id);
            if (!std::regex_search(info, x, std::regex("Absolute upper-left X: +(-?[0-9]+)")) ||
                !std::regex_search(info, y, std::regex("Absolute upper-left Y: +(-?[0-9]+)")) ||
                !std::regex_search(info, w, std::regex("Width: ([0-9]+)")) ||
                !std::regex_search(info, h, std::regex("Height: ([0-9]+)")) ||
                !test::has(info, "IsViewable"))
                return false;
            const int left = std::stoi(x[1]), top = std::stoi(y[1]);
            const int right = left + std::stoi(w[1]) - 3, bottom = top + std::stoi(h[1]) - 3;
            onDisplay("xwd -root -silent -out " + file.string());
            const auto shot = test::readScreenshot(file);
            if (shot.width == 0 || left < 2 || top < 2 || right >= shot.width ||
                bottom >= shot.height)
                return false;
            seen = {shot.at((left + right) / 2, (top + bottom) / 2), shot.at(left + 2, top + 2),
                    shot.at(right, top + 2), shot.at(left + 2, bottom), shot.at(right, bottom)};
            return std::find(seen.begin(), seen.end(), 0u) == seen.end();
        });
        return seen;
    }

    test::TempFolder folder;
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

    // The user clicks "Found it".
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
        const auto pixels = alertOnScreen();
        ASSERT_EQ(pixels.size(), 5u) << "the alert's window never showed";
        for (uint32_t pixel : pixels) EXPECT_NE(pixel, 0u) << phone << ": black on the screen";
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
    ::setenv("PULSE_SERVER", ("unix:" + (folder.path() / "nobody-here").string()).c_str(), 1);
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

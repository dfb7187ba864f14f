#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <regex>

#include "tests/core/CoreTestSupport.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestFiles.h"
#include "tests/support/X11Session.h"

namespace pontil {
namespace {

using test::ChildProcess;
using test::installed;
using test::output;
using test::PontilProcess;

struct Geometry {
    int width = 0;
    int height = 0;
};

// The program's tray icon under a real X server, on a private session bus
// where python3-dbusmock stands in for the desktop's tray watcher (the host
// registered); the host's clicks are the item's Activate calls.
class MenuPanelTray : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* command : {"Xvfb", "dbus-daemon", "gdbus", "xdotool", "xwininfo"})
            if (!installed(command)) PONTIL_SKIP() << command << " is not installed";
        if (!test::TrayWatcher::available())
            PONTIL_SKIP() << "python3-dbusmock is not installed for /usr/bin/python3";
        if (!namespaces.error().empty())
            PONTIL_SKIP() << "cannot create a network namespace (root and iproute2 needed): "
                          << namespaces.error();

        bus = std::make_unique<test::SessionBus>(folder.path());
        ASSERT_FALSE(bus->address().empty()) << bus->transcript();
        busSetting = bus->setting();

        watcher = std::make_unique<test::TrayWatcher>(busSetting);
        ASSERT_TRUE(watcher->started()) << watcher->child().transcript();

        display = std::make_unique<test::XvfbDisplay>("1280x800x24");
        ASSERT_TRUE(display->started()) << display->transcript();
        displaySetting = display->setting();

        PontilProcess::Options options;
        options.program = PONTIL_PROGRAM;
        options.netns = namespaces.name(0);
        options.hostName = "tray";
        options.home = folder.path() / "home";
        options.environment = {"QT_QPA_PLATFORM=xcb", displaySetting, busSetting};
        program = std::make_unique<PontilProcess>(options);
        program->start();

        item = watcher->waitForItem();
        program->drain(std::chrono::milliseconds(100));
        ASSERT_FALSE(item.empty()) << watcher->child().transcript() << program->transcript();
    }

    // The host's click on the icon.
    std::string activate() {
        return output(busSetting + " gdbus call --session -d " + item +
                      " -o /StatusNotifierItem -m org.kde.StatusNotifierItem.Activate 0 0");
    }

    // The panel's window as the X server has it: none while it is hidden.
    std::optional<Geometry> panel() {
        std::string ids =
            output(displaySetting + " xdotool search --onlyvisible --name '^Pontil$'");
        std::smatch id;
        if (!std::regex_search(ids, id, std::regex("^[0-9]+", std::regex::multiline)))
            return std::nullopt;
        std::string info = output(displaySetting + " xwininfo -id " + id.str());
        std::smatch w, h;
        if (!std::regex_search(info, w, std::regex("Width: ([0-9]+)")) ||
            !std::regex_search(info, h, std::regex("Height: ([0-9]+)")))
            return std::nullopt;
        return Geometry{std::stoi(w[1]), std::stoi(h[1])};
    }

    bool waitForPanel(bool shown) {
        return test::waitFor([&] { return panel().has_value() == shown; });
    }

    // The height the panel's content laid itself out to, as the program
    // logged it at its last show.
    std::optional<int> contentHeight() {
        program->drain(std::chrono::milliseconds(200));
        std::optional<int> last;
        std::regex shown("Panel content 360 x ([0-9]+)");
        for (const auto& line : program->lines()) {
            std::smatch m;
            if (std::regex_search(line, m, shown)) last = std::stoi(m[1]);
        }
        return last;
    }

    test::NetworkNamespaces namespaces{1};
    test::TempFolder folder;
    std::unique_ptr<test::SessionBus> bus;
    std::unique_ptr<test::TrayWatcher> watcher;
    std::unique_ptr<test::XvfbDisplay> display;
    std::unique_ptr<PontilProcess> program;
    std::string busSetting, displaySetting, item;
};

TEST_F(MenuPanelTray, ActivateOpensThePanelAndASecondClosesIt) {
    ASSERT_FALSE(panel()) << "no panel before the first click";
    activate();
    ASSERT_TRUE(waitForPanel(true)) << program->transcript();
    auto content = contentHeight();
    ASSERT_TRUE(content) << program->transcript();
    // The window is as tall as the cards, once it has settled.
    ASSERT_TRUE(test::waitFor([&] {
        auto g = panel();
        return g && g->width == 360 && g->height == *content;
    })) << panel().value_or(Geometry{}).width
        << "x" << panel().value_or(Geometry{}).height << " for content " << *content << "\n"
        << program->transcript();
    EXPECT_GT(*content, 50);  // at least the header and the footer

    activate();
    ASSERT_TRUE(waitForPanel(false)) << program->transcript();
}

TEST_F(MenuPanelTray, OpenUrlFromALaterProgramTogglesToo) {
    auto forward = [&] {
        ChildProcess later({"env", busSetting, "QT_QPA_PLATFORM=offscreen",
                            "HOME=" + (folder.path() / "later").string(), PONTIL_PROGRAM,
                            "pontil://open"});
        auto status = later.waitForExit();
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    };
    ASSERT_TRUE(forward());
    ASSERT_TRUE(waitForPanel(true)) << program->transcript();
    ASSERT_TRUE(forward());
    ASSERT_TRUE(waitForPanel(false)) << program->transcript();
}

// Xvfb offers no direct rendering, so Mesa would draw OpenGL with llvmpipe
// on the processor: the open panel is drawn by Qt Quick's software renderer
// instead, without a render thread or llvmpipe's rasteriser threads.
TEST_F(MenuPanelTray, WithoutDirectRenderingThePanelIsDrawnInSoftware) {
    activate();
    ASSERT_TRUE(waitForPanel(true)) << program->transcript();
    ASSERT_TRUE(contentHeight()) << program->transcript();
    // Frames of the searching card's rings have been drawn by now.
    program->drain(std::chrono::milliseconds(500));
    std::vector<std::string> threads;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(
             "/proc/" + std::to_string(program->pid()) + "/task", error)) {
        std::string name = test::readFile(task.path() / "comm");
        threads.push_back(name.substr(0, name.find('\n')));
    }
    ASSERT_FALSE(threads.empty());
    for (const auto& name : threads) {
        EXPECT_EQ(name.find("QSGRenderThread"), std::string::npos) << name;
        EXPECT_EQ(name.find("llvmpipe"), std::string::npos) << name;
    }
    EXPECT_TRUE(program->logged("Windows are drawn in software")) << program->transcript();
}

}  // namespace
}  // namespace pontil

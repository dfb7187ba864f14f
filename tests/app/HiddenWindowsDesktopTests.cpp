// Windows that hide give back what they drew with: on a whole Xfce desktop
// with OpenGL (Mesa), the render thread a shown window draws on ends once
// it hides, and the window draws afresh when it shows again. Closed the way
// a person closes each: the panel toggled by the desktop's launcher, the
// settings window with Alt+F4.
#include <gtest/gtest.h>

#include <set>

#include "tests/support/DesktopComputer.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct HiddenWindow {
    const char* name;
    const char* title;
    bool panel;  // else the settings window
};
void PrintTo(const HiddenWindow& w, std::ostream* out) {
    *out << w.name;
}

class HiddenWindowOnTheDesktop : public testing::TestWithParam<HiddenWindow> {
  protected:
    void SetUp() override {
        PONTIL_NEED_DESKTOP_COMPUTERS(namespaces);
        // OpenGL asked for: on Xvfb the program would draw in software, with
        // no render thread, but on a machine with a graphics card it has one.
        desk = std::make_unique<test::DesktopComputer>(
            folder.path() / "alpha", "alpha", namespaces.name(0), test::XfceDesktop::Options{},
            std::vector<std::string>{"QSG_RHI_BACKEND=opengl"});
        ASSERT_EQ(desk->desktop->error(), "");
        desk->program->start();
        ASSERT_TRUE(test::waitUntil({desk->program.get()}, [&] {
            return desk->program->logged("Link up on TCP port");
        })) << desk->program->transcript();
    }

    // Opens the window as the desktop does.
    bool open() const {
        if (GetParam().panel) return desk->openPanel();
        const std::string activate =
            desk->desktop->env() +
            " gdbus call --session -d com.varnholt.pontil -o /com/varnholt/pontil"
            " -m org.freedesktop.Application.ActivateAction settings '@av []' '@a{sv} {}'";
        return test::waitFor([&] { return test::output(activate); },
                             [](const std::string& s) { return s == "()\n"; }) == "()\n";
    }
    bool close(const std::string& id) const {
        if (GetParam().panel) return desk->openPanel();
        return desk->desktop->closeWindow(id);
    }
    // The window's id while it shows, else empty.
    std::string shown() const {
        auto ids = test::windowIds(test::output(desk->desktop->env() +
                                                " xdotool search --onlyvisible --name '^" +
                                                GetParam().title + "$'"));
        return ids.empty() ? std::string() : ids.front();
    }
    // Whether the window shows a picture rather than one flat colour.
    bool drawn(const std::string& id) const {
        const auto box = desk->desktop->windowBox(id);
        const fs::path file = folder.path() / "screen.xwd";
        if (!box || desk->desktop->screenshot(file) != "") return false;
        const auto screen = test::readScreenshot(file);
        std::set<uint32_t> colours;
        for (int y = std::max(0, box->y); y < std::min(screen.height, box->y + box->height); ++y)
            for (int x = std::max(0, box->x); x < std::min(screen.width, box->x + box->width); ++x)
                colours.insert(screen.at(x, y));
        return colours.size() >= 8;
    }
    size_t renderThreads() const { return desk->program->threadsNamed("QSGRenderThread"); }

    test::NetworkNamespaces namespaces{1};
    test::TempFolder folder;
    std::unique_ptr<test::DesktopComputer> desk;
};

TEST_P(HiddenWindowOnTheDesktop, ItsRenderThreadEndsWhenItHidesAndItDrawsWhenShownAgain) {
    auto& program = *desk->program;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("showing " + std::to_string(round));
        ASSERT_TRUE(open()) << program.transcript();
        std::string id;
        ASSERT_TRUE(test::waitUntil({&program}, [&] { return !(id = shown()).empty(); }))
            << program.transcript();
        EXPECT_TRUE(test::waitUntil({&program}, [&] { return drawn(id); }));
        ASSERT_TRUE(test::waitUntil({&program}, [&] { return renderThreads() > 0; }))
            << "no render thread draws the shown window" << program.transcript()
            << test::output("cat /proc/" + std::to_string(program.pid()) + "/task/*/comm");

        ASSERT_TRUE(close(id));
        ASSERT_TRUE(test::waitUntil({&program}, [&] { return shown().empty(); }));
        EXPECT_TRUE(test::waitUntil(
            {&program}, [&] { return renderThreads() == 0; }, 20s))
            << renderThreads() << " render threads stay after the window hid";
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, HiddenWindowOnTheDesktop,
                         testing::Values(HiddenWindow{"Panel", "Pontil", true},
                                         HiddenWindow{"Settings", "Settings", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pontil

#include <gtest/gtest.h>

#include <thread>

#include "tests/core/CoreTestSupport.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/X11Session.h"

namespace pontil {
namespace {

using test::installed;
using test::output;
using test::PontilProcess;

// Polls `condition` until it holds or a generous deadline passes.
bool eventually(const std::function<bool()>& condition) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The program under its own X server: control+alt+A, pressed as a user
// would, shows the panel window and pressed again hides it.
TEST(GlobalShortcutsApp, ControlAltATogglesThePanelWindow) {
    for (const char* command : {"Xvfb", "xdotool"})
        if (!installed(command)) PONTIL_SKIP() << command << " is not installed";
    // The program binds and broadcasts on the protocol's ports: only inside
    // a namespace of the test's own.
    test::NetworkNamespaces namespaces(1);
    if (!namespaces.error().empty())
        PONTIL_SKIP() << "cannot create a network namespace (root and iproute2 needed): "
                      << namespaces.error();
    test::TempFolder folder;

    test::XvfbDisplay server("640x480x24");
    ASSERT_TRUE(server.started()) << server.transcript();
    const std::string x = server.setting() + " ";

    PontilProcess::Options options;
    options.program = PONTIL_PROGRAM;
    options.netns = namespaces.name(0);
    options.hostName = "keys";
    options.home = folder.path() / "home";
    // The X server's socket is a path, which the namespace still reaches.
    options.environment = {"QT_QPA_PLATFORM=xcb", server.setting()};
    PontilProcess program(options);
    program.start();
    // The keys are grabbed during start-up, before the tray is looked for.
    ASSERT_TRUE(eventually([&] {
        program.drain(std::chrono::milliseconds(50));
        return program.logged("No system tray here");
    })) << program.transcript();
    EXPECT_FALSE(program.logged("No global hot keys")) << program.transcript();

    auto panelShown = [&] {
        return !test::windowIds(output(x + "xdotool search --onlyvisible --name '^Pontil$'"))
                    .empty();
    };
    EXPECT_FALSE(panelShown());
    ASSERT_EQ(std::system((x + "xdotool key ctrl+alt+a").c_str()), 0);
    EXPECT_TRUE(eventually(panelShown)) << program.transcript();
    ASSERT_EQ(std::system((x + "xdotool key ctrl+alt+a").c_str()), 0);
    EXPECT_TRUE(eventually([&] { return !panelShown(); })) << program.transcript();
}

// Without an X11 display the program says once that it has no hot keys and
// runs on.
TEST(GlobalShortcutsApp, WithoutX11ThereAreNoHotKeysAndOneLineSaysSo) {
    test::NetworkNamespaces namespaces(1);
    if (!namespaces.error().empty())
        PONTIL_SKIP() << "cannot create a network namespace (root and iproute2 needed): "
                      << namespaces.error();
    test::TempFolder folder;
    PontilProcess::Options options;
    options.program = PONTIL_PROGRAM;
    options.netns = namespaces.name(0);
    options.hostName = "nokeys";
    options.home = folder.path() / "home";
    PontilProcess program(options);
    program.start();
    ASSERT_TRUE(eventually([&] {
        program.drain(std::chrono::milliseconds(50));
        return program.logged("No system tray here");
    })) << program.transcript();
    size_t lines = 0;
    for (const auto& line : program.lines())
        lines += line.find("No global hot keys: they need an X11 session") != std::string::npos;
    EXPECT_EQ(lines, 1u) << program.transcript();
}

}  // namespace
}  // namespace pontil

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "tests/core/CoreTestSupport.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/SessionBus.h"
#include "tests/support/X11Session.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::PontilProcess;

// What can stand where the programs read a file at start, put there by a
// sync tool, a restore or a mistake.
struct Planted {
    const char* what;
    std::function<void(const fs::path&)> plant;
};
const Planted kPlanted[] = {
    {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0) << f; }},
    {"a link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }},
    {"a 512 MiB file",
     [](const fs::path& f) {
         // Sparse: it costs the disk nothing, a whole read 512 MiB.
         test::writeFile(f, "{");
         fs::resize_file(f, 512ull << 20);
     }},
    {"a folder", [](const fs::path& f) { fs::create_directories(f); }},
};

// A headless program in a network namespace of the test's own, with its
// home in the test's folder.
class StartFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!namespaces.error().empty())
            PONTIL_SKIP() << "cannot create network namespaces (root and iproute2 needed): "
                          << namespaces.error();
    }
    PontilProcess::Options options(const std::string& hostName, const std::string& home) {
        PontilProcess::Options made;
        made.program = PONTIL_PROGRAM;
        made.netns = namespaces.name(0);
        made.hostName = hostName;
        made.home = folder.path() / home;
        return made;
    }

    test::NetworkNamespaces namespaces{1};
    test::TempFolder folder;
};

// The most memory `pid` has held at once, in KiB; 0 when it cannot be read.
long peakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// Every file the program and the widget read at start, each in turn a FIFO,
// a link to /dev/zero, a huge file and a folder: the program comes up within
// seconds with its browser endpoint written, as with the file missing, and
// the widget draws.
TEST_F(StartFiles, WhateverStandsInAFilesPlaceTheProgramsComeUp) {
    for (const auto& planted : kPlanted) {
        SCOPED_TRACE(planted.what);
        const auto options = this->options("starts", "home-" + std::to_string(&planted - kPlanted));
        PontilProcess program(options);
        const auto config = program.configFolder(), data = program.dataFolder() / "Pontil";
        for (const auto& file :
             {config / "user-dirs.dirs", config / "autostart/com.varnholt.pontil.desktop",
              config / "Pontil/defaults.json", data / "transfers.json",
              data / "Widget/snapshot.json", data / "device.crt", data / "device.key"}) {
            fs::create_directories(file.parent_path());
            ASSERT_NO_FATAL_FAILURE(planted.plant(file));
        }

        program.start();
        const auto endpoint = data / "Browser/endpoint.json";
        EXPECT_TRUE(test::waitUntil(
            {&program}, [&] { return fs::exists(endpoint); }, std::chrono::seconds(30)))
            << program.transcript();
        EXPECT_TRUE(program.running()) << program.transcript();
        // Nothing of that size was ever taken in.
        EXPECT_LT(peakResidentKiB(program.pid()), 400 << 10) << program.transcript();

        const auto picture = folder.path() / "widget.png";
        ChildProcess widget(
            {"env", "HOME=" + options.home.string(),
             "XDG_DATA_HOME=" + program.dataFolder().string(), "XDG_CONFIG_HOME=" + config.string(),
             "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder.path() / "no-bus").string(),
             "QT_QUICK_BACKEND=software", PONTIL_WIDGET_PROGRAM, "--family", "small", "--png",
             picture.string()});
        auto drawn = widget.waitForExit(std::chrono::seconds(60));
        EXPECT_TRUE(drawn && WIFEXITED(*drawn) && WEXITSTATUS(*drawn) == 0) << widget.transcript();
        program.stop();
    }
}

// GTK's settings file, where the look reads whether the desktop is light or
// dark: in the program's tray icon, the widget and the send-to sheet. In
// each form of what can stand there each still comes up, with a display and
// a tray, so the tray icon's path runs too.
TEST_F(StartFiles, WhateverStandsAtGtksSettingsTheTrayTheWidgetAndTheSheetComeUp) {
    for (const char* command : {"Xvfb", "dbus-daemon"})
        if (!test::installed(command)) PONTIL_SKIP() << command << " is not installed";
    if (!test::TrayWatcher::available())
        PONTIL_SKIP() << "python3-dbusmock is not installed for /usr/bin/python3";
    test::SessionBus bus(folder.path());
    ASSERT_FALSE(bus.address().empty()) << bus.transcript();
    test::TrayWatcher watcher(bus.setting());
    ASSERT_TRUE(watcher.started()) << watcher.child().transcript();
    test::XvfbDisplay display("640x480x24");
    ASSERT_TRUE(display.started()) << display.transcript();
    for (const auto& planted : kPlanted) {
        SCOPED_TRACE(planted.what);
        auto options = this->options("look", "look-" + std::to_string(&planted - kPlanted));
        options.environment = {"QT_QPA_PLATFORM=xcb", display.setting(), bus.setting()};
        PontilProcess program(options);
        const auto config = program.configFolder();
        const auto settings = config / "gtk-3.0/settings.ini";
        fs::create_directories(settings.parent_path());
        ASSERT_NO_FATAL_FAILURE(planted.plant(settings));

        program.start();
        EXPECT_FALSE(watcher.waitForItem().empty())
            << "no tray icon: " << program.transcript() << watcher.child().transcript();
        EXPECT_TRUE(program.running()) << program.transcript();
        program.stop();

        const std::vector<std::string> user = {"env",
                                               "HOME=" + options.home.string(),
                                               "XDG_DATA_HOME=" + program.dataFolder().string(),
                                               "XDG_CONFIG_HOME=" + config.string(),
                                               display.setting(),
                                               "QT_QPA_PLATFORM=xcb",
                                               "QT_QUICK_BACKEND=software"};
        auto run = [&](std::vector<std::string> command) {
            command.insert(command.begin(), user.begin(), user.end());
            ChildProcess child(command);
            auto status = child.waitForExit(std::chrono::seconds(60));
            return std::make_pair(status, child.transcript());
        };
        const auto picture = folder.path() / "widget.png";
        auto [drawn, widget] = run(
            {bus.setting(), PONTIL_WIDGET_PROGRAM, "--family", "small", "--png", picture.string()});
        EXPECT_TRUE(drawn && WIFEXITED(*drawn) && WEXITSTATUS(*drawn) == 0) << widget;
        // With no bus to hand over to, the sheet shows and the command ends
        // saying so.
        auto [ended, sheet] =
            run({"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder.path() / "no-bus").string(),
                 PONTIL_SHARE_PROGRAM, "--text", "hello"});
        EXPECT_TRUE(ended && WIFEXITED(*ended) && WEXITSTATUS(*ended) == 1) << sheet;
        EXPECT_TRUE(test::has(sheet, "could not reach Pontil: no session bus")) << sheet;
    }
}

// What the program keeps is the user's alone: its data, settings and cache
// folders are private, however an earlier version or a restore left them.
TEST_F(StartFiles, TheProgramsFoldersArePrivate) {
    const auto options = this->options("private", "home");
    PontilProcess program(options);
    const fs::path folders[] = {program.dataFolder() / "Pontil", program.configFolder() / "Pontil",
                                options.home / ".cache/Pontil"};
    for (const auto& made : folders) {
        fs::create_directories(made);
        fs::permissions(made, fs::perms(0755));
    }
    program.start();
    ASSERT_TRUE(test::waitUntil({&program}, [&] { return program.logged("Link up on TCP port"); }))
        << program.transcript();
    for (const auto& made : folders)
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms(0700)) << made;
}

}  // namespace
}  // namespace pontil

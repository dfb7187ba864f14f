#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/core/CoreTestSupport.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PontilProcess.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::PontilProcess;

// What can stand where the programs read a file at start, put there by a
// sync tool, a restore or a mistake.
enum class Planted { fifo, linkToZero, oversize, folder };

const char* describe(Planted kind) {
    switch (kind) {
        case Planted::fifo:
            return "a FIFO";
        case Planted::linkToZero:
            return "a link to /dev/zero";
        case Planted::oversize:
            return "a 512 MiB file";
        case Planted::folder:
            return "a folder";
    }
    return "";
}

void plant(Planted kind, const fs::path& file) {
    fs::create_directories(file.parent_path());
    switch (kind) {
        case Planted::fifo:
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << file;
            break;
        case Planted::linkToZero:
            fs::create_symlink("/dev/zero", file);
            break;
        case Planted::oversize:
            // Sparse: it costs the disk nothing, a whole read 512 MiB.
            test::writeFile(file, "{");
            fs::resize_file(file, 512ull << 20);
            break;
        case Planted::folder:
            fs::create_directories(file);
            break;
    }
}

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
TEST(StartFiles, WhateverStandsInAFilesPlaceTheProgramsComeUp) {
    test::NetworkNamespaces namespaces{1};
    if (!namespaces.error().empty())
        PONTIL_SKIP() << "cannot create network namespaces (root and iproute2 needed): "
                      << namespaces.error();
    test::TempFolder folder;
    for (Planted kind : {Planted::fifo, Planted::linkToZero, Planted::oversize, Planted::folder}) {
        SCOPED_TRACE(describe(kind));
        PontilProcess::Options options;
        options.program = PONTIL_PROGRAM;
        options.netns = namespaces.name(0);
        options.hostName = "starts";
        options.home = folder.path() / (std::string("home-") + std::to_string(int(kind)));
        PontilProcess program(options);
        const auto config = program.configFolder(), data = program.dataFolder() / "Pontil";
        for (const auto& file :
             {config / "user-dirs.dirs", config / "autostart/com.varnholt.pontil.desktop",
              config / "Pontil/defaults.json", data / "transfers.json",
              data / "Widget/snapshot.json", data / "device.crt", data / "device.key"})
            ASSERT_NO_FATAL_FAILURE(plant(kind, file));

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

// What the program keeps is the user's alone: its data, settings and cache
// folders are private, however an earlier version or a restore left them.
TEST(StartFiles, TheProgramsFoldersArePrivate) {
    test::NetworkNamespaces namespaces{1};
    if (!namespaces.error().empty())
        PONTIL_SKIP() << "cannot create network namespaces (root and iproute2 needed): "
                      << namespaces.error();
    test::TempFolder folder;
    PontilProcess::Options options;
    options.program = PONTIL_PROGRAM;
    options.netns = namespaces.name(0);
    options.hostName = "private";
    options.home = folder.path() / "home";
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

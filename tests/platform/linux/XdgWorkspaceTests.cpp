#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "Pontil/platform/fake/CapturingLogSink.h"
#include "Pontil/platform/linux/XdgWorkspace.h"
#include "tests/kit/LinkTestSupport.h"
#include "tests/support/Needs.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;

// A stand-in opener: a shell script with the given body, run with the
// address as $1.
std::string writeOpener(const test::TempFolder& folder, const std::string& body,
                        const std::string& name = "opener") {
    auto opener = folder / name;
    std::ofstream(opener) << "#!/bin/sh\n" << body << "\n";
    ::chmod(opener.c_str(), 0700);
    return opener.string();
}

// The opener gets the address as its one argument, never through a shell:
// a stand-in opener writes what it got, and nothing in the address runs.
TEST(XdgWorkspace, TheAddressReachesTheOpenerAsOneArgument) {
    test::TempFolder folder;
    auto got = folder / "got";
    auto opener =
        writeOpener(folder, "printf '%s|' \"$#\" \"$@\" > '" + got.string() + ".tmp'\nmv '" +
                                got.string() + ".tmp' '" + got.string() + "'");
    auto marker = folder / "ran";
    std::string address = "https://example.com/a b?c=1;touch " + marker.string() + "&$(touch " +
                          marker.string() + ")";
    XdgWorkspace workspace(opener);
    ASSERT_TRUE(workspace.open(address));
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::exists(got) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(test::readFile(got), "1|" + address + "|");
    EXPECT_FALSE(std::filesystem::exists(marker));

    EXPECT_FALSE(workspace.open("-n")) << "an option is never passed on";
    EXPECT_FALSE(XdgWorkspace((folder / "missing").string()).open("https://example.com/"));
}

// A file's open reports the opener's exit: xdg-open exits non-zero when no
// application takes the file.
TEST(XdgWorkspace, OpeningAFileReportsTheOpenersExit) {
    test::TempFolder folder;
    auto file = folder / "a b.pdf";
    std::ofstream(file) << "%PDF";
    struct Case {
        const char* body;
        bool opened;
    } cases[] = {{"[ \"$1\" = 'file://FOLDER/a%20b.pdf' ] && exit 0; exit 9", true},
                 {"exit 3", false}};
    for (const auto& c : cases) {
        std::string body = c.body;
        if (auto at = body.find("FOLDER"); at != std::string::npos)
            body.replace(at, 6, folder.path().string());
        XdgWorkspace workspace(writeOpener(folder, body, "opener" + std::to_string(c.opened)));
        std::promise<bool> result;
        workspace.openFile(file, [&result](bool opened) { result.set_value(opened); });
        auto answer = result.get_future();
        ASSERT_EQ(answer.wait_for(60s), std::future_status::ready) << c.body;
        EXPECT_EQ(answer.get(), c.opened) << c.body;
    }
    std::atomic<int> calls{0};
    bool opened = true;
    XdgWorkspace((folder / "missing").string()).openFile(file, [&](bool ok) {
        opened = ok;
        ++calls;
    });
    EXPECT_EQ(calls.load(), 1) << "a missing opener answers at once";
    EXPECT_FALSE(opened);
}

// Revealing asks the desktop's file manager, here python3-dbusmock on a
// private session bus, to show the file's URL.
TEST(XdgWorkspace, RevealAsksTheFileManagerToShowTheItem) {
    for (const char* command : {"dbus-daemon"})
        if (std::system((std::string("command -v ") + command + " >/dev/null").c_str()) != 0)
            PONTIL_SKIP() << command << " is not installed";
    if (std::system("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") != 0)
        PONTIL_SKIP() << "python3-dbusmock is not installed for /usr/bin/python3";
    test::TempFolder folder;
    test::ChildProcess bus({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                            "--print-address=1",
                            "--address=unix:path=" + (folder / "bus").string()});
    auto address =
        bus.waitForLine([](const std::string& line) { return line.rfind("unix:", 0) == 0; });
    ASSERT_TRUE(address) << bus.transcript();
    test::ChildProcess manager({"env", "DBUS_SESSION_BUS_ADDRESS=" + *address, "PYTHONUNBUFFERED=1",
                                "/usr/bin/python3", "-m", "dbusmock", "-t",
                                std::string(PONTIL_TEST_SCRIPTS) + "/file_manager.py"});
    ASSERT_TRUE(manager.waitForLine([](const std::string& l) { return l == "READY"; }))
        << manager.transcript();

    int argc = 1;
    char name[] = "workspace";
    char* argv[] = {name, nullptr};
    QCoreApplication app{argc, argv};
    auto file = folder / "é 1.txt";
    XdgWorkspace(writeOpener(folder, "exit 0"), *address).reveal(file);
    auto call = manager.waitForLine(
        [](const std::string& line) { return line.find(" ShowItems ") != std::string::npos; });
    ASSERT_TRUE(call) << manager.transcript();
    EXPECT_NE(call->find(fileUrl(file)), std::string::npos) << *call;
}

// The local-network banner's settings: the first of the firewall tools and
// the desktops' settings programs found on the search path, in that fixed
// order whatever the folders' order, started with its arguments; a file of
// that name that cannot run is passed over. Stand-ins write their name and
// arguments.
TEST(XdgWorkspace, NetworkSettingsStartTheFirstProgramFoundInOrder) {
    struct Stub {
        int folder;
        const char* name;
        bool executable = true;
    };
    struct Case {
        const char* name;
        std::vector<Stub> present;
        const char* started;  // "name|argument|...", or nothing
    };
    const Case cases[] = {
        {"every one",
         {{0, "systemsettings"},
          {0, "gnome-control-center"},
          {0, "xfce4-settings-manager"},
          {0, "gufw"},
          {0, "firewall-config"}},
         "firewall-config|"},
        {"gufw before the desktops'", {{0, "systemsettings"}, {0, "gufw"}}, "gufw|"},
        {"xfce before gnome",
         {{0, "gnome-control-center"}, {0, "xfce4-settings-manager"}},
         "xfce4-settings-manager|"},
        {"gnome at its network page",
         {{0, "systemsettings"}, {0, "gnome-control-center"}},
         "gnome-control-center|network|"},
        {"systemsettings alone", {{0, "systemsettings"}}, "systemsettings|"},
        {"the order of programs, not of folders",
         {{0, "systemsettings"}, {1, "firewall-config"}},
         "firewall-config|"},
        {"one that cannot run",
         {{0, "firewall-config", false}, {1, "gufw"}, {1, "systemsettings"}},
         "gufw|"},
        {"none", {{0, "xdg-open"}, {1, "nm-connection-editor"}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const auto got = folder / "got";
        const std::filesystem::path bins[] = {folder / "bin", folder / "more-bin"};
        for (const auto& bin : bins) std::filesystem::create_directories(bin);
        for (const auto& stub : c.present) {
            const auto file = bins[stub.folder] / stub.name;
            std::ofstream(file) << "#!/bin/sh\nprintf '%s|' \"$(basename \"$0\")\" \"$@\" > '"
                                << got.string() << ".tmp'\nmv '" << got.string() << ".tmp' '"
                                << got.string() << "'\n";
            ::chmod(file.c_str(), stub.executable ? 0700 : 0600);
        }
        auto log = std::make_shared<CapturingLogSink>();
        XdgWorkspace workspace("xdg-open", {}, bins[0].string() + "::" + bins[1].string(), log);
        if (!c.started) {
            EXPECT_FALSE(workspace.openNetworkSettings());
            EXPECT_FALSE(workspace.openNetworkSettings());
            // Said once, at info level, however often the banner is clicked.
            EXPECT_EQ(log->messages(LogLevel::info).size(), 1u);
            EXPECT_TRUE(log->messages(LogLevel::error).empty());
            continue;
        }
        ASSERT_TRUE(workspace.openNetworkSettings());
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!std::filesystem::exists(got) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(test::readFile(got), c.started);
        EXPECT_TRUE(log->lines().empty());
    }
}

}  // namespace
}  // namespace pontil

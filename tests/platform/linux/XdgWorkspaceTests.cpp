#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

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

}  // namespace
}  // namespace pontil

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "tests/core/CoreTestSupport.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/SessionBus.h"

namespace pontil {
namespace {

using test::ChildProcess;
using test::PontilProcess;

// One pontil program running headless in a namespace of its own, on a
// private session bus; later programs and clients join that bus.
class SingleInstance : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!namespaces.error().empty())
            PONTIL_SKIP() << "cannot create network namespaces (root and iproute2 needed): "
                          << namespaces.error();
        ASSERT_FALSE(bus.address().empty()) << bus.transcript();
        first = std::make_unique<PontilProcess>(options("first", {bus.setting()}));
    }

    PontilProcess::Options options(const std::string& name, std::vector<std::string> settings,
                                   std::vector<std::string> arguments = {}) {
        PontilProcess::Options o;
        o.program = PONTIL_PROGRAM;
        o.netns = namespaces.name(0);
        o.hostName = name;
        o.home = folder.path() / name;
        o.environment.insert(o.environment.end(), settings.begin(), settings.end());
        o.arguments = std::move(arguments);
        return o;
    }

    // Starts the first program and waits until it serves the session.
    void startFirst() {
        first->start();
        ASSERT_TRUE(test::waitUntil({first.get()}, [&] {
            return first->logged("Link up on TCP port");
        })) << first->transcript();
    }

    // Runs a later program to its end; its wait status.
    std::optional<int> runSecond(PontilProcess& second) {
        second.start();
        return second.waitForExit();
    }

    bool firstLogs(const std::string& text, size_t times = 1) {
        return test::waitUntil({first.get()}, [&] {
            return size_t(std::count_if(first->lines().begin(), first->lines().end(),
                                        [&](const std::string& line) {
                                            return line.find(text) != std::string::npos;
                                        })) >= times;
        });
    }

    // Runs a command in the namespace with the bus and `settings`; its wait
    // status and output.
    std::pair<std::optional<int>, std::string> run(std::vector<std::string> settings,
                                                   std::vector<std::string> command) {
        std::vector<std::string> argv = {"ip",  "netns",      "exec", namespaces.name(0),
                                         "env", bus.setting()};
        argv.insert(argv.end(), settings.begin(), settings.end());
        argv.insert(argv.end(), command.begin(), command.end());
        ChildProcess child(argv);
        auto status = child.waitForExit();
        return {status, child.transcript()};
    }

    test::NetworkNamespaces namespaces{1};
    test::TempFolder folder;
    test::SessionBus bus{folder.path()};
    std::unique_ptr<PontilProcess> first;
};

bool exitedZero(const std::optional<int>& status) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

TEST_F(SingleInstance, ALaterProgramHandsItsUrlsToTheRunningOneAndExitsZero) {
    startFirst();
    PontilProcess second(options("second", {bus.setting()}, {"pontil://open"}));
    ASSERT_TRUE(exitedZero(runSecond(second))) << second.transcript();
    // It made no identity and started no link of its own.
    EXPECT_FALSE(second.logged("Link up")) << second.transcript();
    EXPECT_FALSE(std::filesystem::exists(second.certificateFile()));
    ASSERT_TRUE(firstLogs("Opening 1 URL(s) from another instance")) << first->transcript();
    ASSERT_TRUE(firstLogs("Panel shown")) << first->transcript();

    // Case does not matter; a batch arrives whole.
    PontilProcess third(options("third", {bus.setting()}, {"PONTIL://Open", "tel:+1%20555"}));
    ASSERT_TRUE(exitedZero(runSecond(third))) << third.transcript();
    ASSERT_TRUE(firstLogs("Opening 2 URL(s) from another instance")) << first->transcript();
    ASSERT_TRUE(firstLogs("Panel hidden")) << first->transcript();
    // A program started with no URL activates the first one.
    PontilProcess fourth(options("fourth", {bus.setting()}));
    ASSERT_TRUE(exitedZero(runSecond(fourth))) << fourth.transcript();
    ASSERT_TRUE(firstLogs("Another instance was started")) << first->transcript();
    EXPECT_TRUE(first->running());
}

TEST_F(SingleInstance, ALaterProgramExitsOnlyOnceTheRunningOneAnswered) {
    startFirst();
    ASSERT_GT(first->pid(), 0);
    ASSERT_EQ(::kill(first->pid(), SIGSTOP), 0);
    PontilProcess second(options("second", {bus.setting()}, {"pontil://ring"}));
    second.start();
    // The first one cannot answer while stopped: the second keeps waiting.
    EXPECT_FALSE(second.waitForExit(std::chrono::seconds(2)).has_value()) << second.transcript();
    ASSERT_EQ(::kill(first->pid(), SIGCONT), 0);
    ASSERT_TRUE(exitedZero(second.waitForExit())) << second.transcript();
    ASSERT_TRUE(firstLogs("Opening 1 URL(s) from another instance")) << first->transcript();
}

TEST_F(SingleInstance, WithoutASessionBusItRunsAloneAndSaysSoOnce) {
    // The default: a bus address where no bus listens.
    PontilProcess alone(options("alone", {}));
    alone.start();
    ASSERT_TRUE(test::waitUntil({&alone}, [&] { return alone.logged("Link up on TCP port"); }))
        << alone.transcript();
    EXPECT_EQ(std::count_if(alone.lines().begin(), alone.lines().end(),
                            [](const std::string& line) {
                                return line.find("No session bus") != std::string::npos;
                            }),
              1)
        << alone.transcript();
}

TEST_F(SingleInstance, TheDesktopEntryValidatesAndXdgOpenReachesTheRunningProgram) {
    auto [validated, complaints] = run({}, {"desktop-file-validate", PONTIL_DESKTOP_ENTRY});
    EXPECT_TRUE(exitedZero(validated)) << complaints;
    EXPECT_EQ(complaints, "");

    // The entry installed as the run script installs it, in folders of the
    // test's own.
    auto data = folder.path() / "xdg-data", config = folder.path() / "xdg-config";
    std::filesystem::create_directories(data / "applications");
    std::filesystem::create_directories(config);
    std::filesystem::copy_file(PONTIL_DESKTOP_ENTRY,
                               data / "applications/com.varnholt.pontil.desktop");
    // xdg-open asks the desktop entries only in a graphical session, which
    // it knows by DISPLAY alone; the program it starts runs offscreen.
    const std::vector<std::string> xdg = {"XDG_DATA_HOME=" + data.string(),
                                          "XDG_CONFIG_HOME=" + config.string(),
                                          "XDG_DATA_DIRS=" + data.string(),
                                          "HOME=" + folder.path().string(),
                                          "DISPLAY=:77",
                                          "QT_QPA_PLATFORM=offscreen"};
    auto [made, madeOutput] =
        run(xdg, {"xdg-mime", "default", "com.varnholt.pontil.desktop", "x-scheme-handler/pontil"});
    ASSERT_TRUE(exitedZero(made)) << madeOutput;

    startFirst();
    auto [opened, openedOutput] = run(xdg, {"xdg-open", "pontil://ring"});
    ASSERT_TRUE(exitedZero(opened)) << openedOutput;
    ASSERT_TRUE(firstLogs("Opening 1 URL(s) from another instance")) << first->transcript();
}

}  // namespace
}  // namespace pontil

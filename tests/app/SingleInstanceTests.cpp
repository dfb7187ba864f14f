#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>

#include <fstream>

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

// The first program's browser bridge endpoint, once it has written it.
std::string endpointOf(PontilProcess& program) {
    const auto file = program.dataFolder() / "Pontil/Browser/endpoint.json";
    test::waitUntil({&program}, [&] { return std::filesystem::exists(file); });
    return test::readFile(file);
}

// A second program for the same home ends at once on any bus, or none,
// without touching the first one's files; on the first one's bus it hands
// its URLs over as before.
TEST_F(SingleInstance, ASecondProgramForTheSameHomeEndsOnAnyOtherBus) {
    startFirst();
    const std::string endpoint = endpointOf(*first);
    ASSERT_FALSE(endpoint.empty()) << first->transcript();
    fs::create_directories(folder.path() / "other");
    test::SessionBus other{folder.path() / "other"};
    ASSERT_FALSE(other.address().empty()) << other.transcript();
    const struct {
        const char* what;
        std::vector<std::string> settings;
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {"another bus", {other.setting()}, {}, 1},
        {"another bus, with a URL", {other.setting()}, {"pontil://open"}, 1},
        {"no bus", {}, {"pontil://open"}, 1},
        {"the first one's bus, with a URL", {bus.setting()}, {"pontil://open"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same home, folders and host name as the first one.
        PontilProcess second(options("first", c.settings, c.arguments));
        second.start();
        auto status = second.waitForExit();
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == c.status)
            << second.transcript();
        EXPECT_EQ(second.logged("Pontil already runs for this user (process "), c.status == 1)
            << second.transcript();
        EXPECT_FALSE(second.logged("Link up")) << second.transcript();
        EXPECT_EQ(test::readFile(first->dataFolder() / "Pontil/Browser/endpoint.json"), endpoint);
    }
    // Only the URL on its own bus reached the first one.
    ASSERT_TRUE(firstLogs("Opening 1 URL(s) from another instance")) << first->transcript();
    first->drain(std::chrono::milliseconds(200));
    EXPECT_EQ(std::count_if(first->lines().begin(), first->lines().end(),
                            [](const std::string& line) {
                                return line.find("from another instance") != std::string::npos;
                            }),
              1)
        << first->transcript();
    EXPECT_TRUE(first->running());
}

// The user's own change to the lock file the first program holds (its
// mode opened to others, its holder id written over, in place): a second
// program for the same home, on another bus, still ends without touching
// the first one's files, whatever the file says.
TEST_F(SingleInstance, ALockFileChangedWhileHeldStillKeepsASecondProgramOut) {
    startFirst();
    const std::string endpoint = endpointOf(*first);
    ASSERT_FALSE(endpoint.empty()) << first->transcript();
    const auto lock = first->dataFolder() / "Pontil/pontil.lock";
    fs::create_directories(folder.path() / "other");
    test::SessionBus other{folder.path() / "other"};
    ASSERT_FALSE(other.address().empty()) << other.transcript();
    const struct {
        const char* what;
        mode_t mode;
        const char* holder;  // written over the holder's id, in place
    } cases[] = {
        {"opened to others", 0644, nullptr},
        {"its holder's id written over", 0600, "1\n"},
        {"opened to others, its holder's id written over", 0644, "1\n"},
        {"opened to others, emptied", 0644, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chmod(lock.c_str(), c.mode), 0);
        if (c.holder) {
            // In place: the same file, as an editor that writes over it leaves it.
            std::ofstream over(lock, std::ios::in | std::ios::out | std::ios::trunc);
            over << c.holder;
        }
        PontilProcess second(options("first", {other.setting()}));
        auto status = runSecond(second);
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 1)
            << second.transcript();
        EXPECT_TRUE(second.logged("Pontil already runs for this user (process " +
                                  std::to_string(first->pid())))
            << second.transcript();
        EXPECT_FALSE(second.logged("Link up")) << second.transcript();
        EXPECT_EQ(test::readFile(first->dataFolder() / "Pontil/Browser/endpoint.json"), endpoint);
        EXPECT_TRUE(first->running());
    }
}

// With no bus address and a runtime folder other users may write in, a
// "bus" socket there that another user made is no bus of this user's: the
// program runs alone, and is never offered to whoever owns that bus.
TEST_F(SingleInstance, AnotherUsersBusInASharedRuntimeFolderIsNeverJoined) {
    if (::geteuid() != 0) PONTIL_SKIP() << "not root, so no bus of another user";
    if (!test::installed("dbus-daemon") || !test::installed("setpriv"))
        PONTIL_SKIP() << "dbus-daemon and setpriv are needed";
    // The other user (nobody) reaches the shared folder, and nothing else.
    fs::permissions(folder.path(), fs::perms(0711));
    const auto shared = folder.path() / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms(01777));
    const auto config = shared / "other-bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                             "Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                          << "<busconfig><type>session</type><listen>unix:path="
                          << (shared / "bus").string()
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow user=\"*\"/><allow own=\"*\"/>"
                             "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                             "</policy></busconfig>\n";
    fs::permissions(config, fs::perms(0644));
    const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups"};
    auto asNobody = [&](std::vector<std::string> command) {
        command.insert(command.begin(), nobody.begin(), nobody.end());
        return command;
    };
    ChildProcess otherBus(
        asNobody({"dbus-daemon", "--config-file=" + config.string(), "--nofork"}));
    ASSERT_TRUE(test::waitUntil({}, [&] { return fs::exists(shared / "bus"); }))
        << otherBus.transcript();

    PontilProcess alone(
        options("alone", {"DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=" + shared.string()}));
    alone.start();
    ASSERT_TRUE(test::waitUntil({&alone}, [&] { return alone.logged("Link up on TCP port"); }))
        << alone.transcript();
    EXPECT_TRUE(alone.logged("No session bus")) << alone.transcript();
    ChildProcess asked(
        asNobody({"dbus-send", "--bus=unix:path=" + (shared / "bus").string(), "--print-reply",
                  "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                  "org.freedesktop.DBus.NameHasOwner", "string:com.varnholt.pontil"}));
    ASSERT_TRUE(exitedZero(asked.waitForExit())) << asked.transcript();
    EXPECT_TRUE(test::has(asked.transcript(), "boolean false")) << asked.transcript();
}

// Another user holds 450,000 POSIX locks on files of their own (which once
// made reading the system's lock table take minutes), and a lock on the
// lock file an older version left open to others (0644) and on the data
// folder, through descriptors opened back then. None of it is the user's:
// a first program comes up, and a second one ends promptly, saying the
// first runs, naming it.
TEST_F(SingleInstance, AnotherUsersLocksNeverStallOrRefuseTheStart) {
    if (::geteuid() != 0) PONTIL_SKIP() << "not root, so no other user to play";
    if (!test::installed("setpriv") || !test::installed("/usr/bin/python3"))
        PONTIL_SKIP() << "setpriv and python3 are needed";
    fs::permissions(folder.path(), fs::perms(0711));
    const auto data = first->dataFolder() / "Pontil";
    fs::create_directories(data);
    fs::permissions(data, fs::perms(0755));
    const auto old = data / "pontil.lock";
    test::writeFile(old, "1\n");
    fs::permissions(old, fs::perms(0644));
    const auto theirs = folder.path() / "theirs";
    fs::create_directories(theirs);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    // Many ranges of a few files each: locks on one file are kept in a list
    // walked for each new one.
    const std::string holder = R"(
import fcntl, os, sys, time
theirs, folder, old = sys.argv[1:4]
kept = []
for f in range(450):
    fd = os.open(os.path.join(theirs, str(f)), os.O_RDWR | os.O_CREAT, 0o600)
    for i in range(1000):
        fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 2 * i)
    kept.append(fd)
for path in (folder, old):
    fd = os.open(path, os.O_RDONLY)
    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    kept.append(fd)
print("held", flush=True)
time.sleep(600)
)";
    ChildProcess other({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                        "/usr/bin/python3", "-c", holder, theirs.string(), data.string(),
                        old.string()});
    ASSERT_EQ(other.readLine(std::chrono::seconds(120)), "held") << other.transcript();

    startFirst();
    PontilProcess second(options("first", {}));
    const auto began = std::chrono::steady_clock::now();
    second.start();
    // A deadline on the wait only: the second start takes a moment.
    auto status = second.waitForExit(std::chrono::seconds(30));
    RecordProperty("secondStartMs", int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - began)
                                            .count()));
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << second.transcript();
    EXPECT_TRUE(second.logged("Pontil already runs for this user (process " +
                              std::to_string(first->pid()) + ")"))
        << second.transcript();
    EXPECT_TRUE(first->running());
}

// Where the lock cannot be taken (a folder in its place), the program ends
// saying why, having written nothing; a link in its place only misdirects,
// so it is replaced and the lock holds against a second program.
TEST_F(SingleInstance, ALockThatCannotBeTakenEndsTheProgramAndALinkIsReplaced) {
    PontilProcess blocked(options("blocked", {}));
    fs::create_directories(blocked.dataFolder() / "Pontil/pontil.lock");
    blocked.start();
    auto status = blocked.waitForExit();
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << blocked.transcript();
    EXPECT_TRUE(blocked.logged("Pontil cannot make sure it runs only once for this user"))
        << blocked.transcript();
    EXPECT_FALSE(fs::exists(blocked.dataFolder() / "Pontil/Browser")) << blocked.transcript();

    // The first one's lock a link to a file elsewhere, which stays as it was.
    const auto elsewhere = folder.path() / "elsewhere";
    test::writeFile(elsewhere, "kept");
    fs::create_directories(first->dataFolder() / "Pontil");
    fs::create_symlink(elsewhere, first->dataFolder() / "Pontil/pontil.lock");
    startFirst();
    const std::string endpoint = endpointOf(*first);
    PontilProcess second(options("first", {}));
    auto secondStatus = runSecond(second);
    EXPECT_TRUE(secondStatus && WIFEXITED(*secondStatus) && WEXITSTATUS(*secondStatus) == 1)
        << second.transcript();
    EXPECT_TRUE(second.logged("Pontil already runs for this user (process " +
                              std::to_string(first->pid()) + ")"))
        << second.transcript();
    EXPECT_EQ(test::readFile(elsewhere), "kept");
    EXPECT_EQ(test::readFile(first->dataFolder() / "Pontil/Browser/endpoint.json"), endpoint);
}

// Without XDG_DATA_HOME the bridges' endpoint files live in the home the
// user database names, whatever $HOME says: a second program under another
// $HOME would share them, so it ends as one under the same $HOME does.
TEST_F(SingleInstance, ASecondProgramUnderAnotherHomeEndsWhereTheyShareTheEndpoints) {
    const auto shared = folder.path() / "database-home";
    fs::create_directories(shared);
    auto underHome = [&](const std::string& name) {
        auto o = options(name, {bus.setting(), "XDG_DATA_HOME="});
        o.databaseHome = shared;
        return o;
    };
    PontilProcess one(underHome("one"));
    one.start();
    const auto endpoint = shared / ".local/share/Pontil/Browser/endpoint.json";
    ASSERT_TRUE(test::waitUntil({&one}, [&] { return fs::exists(endpoint); })) << one.transcript();
    const std::string written = test::readFile(endpoint);

    auto other = underHome("other");
    other.environment = {"QT_QPA_PLATFORM=offscreen", "XDG_DATA_HOME="};  // and no bus
    PontilProcess two(other);
    auto status = runSecond(two);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << two.transcript();
    EXPECT_TRUE(two.logged("Pontil already runs for this user")) << two.transcript();
    EXPECT_EQ(test::readFile(endpoint), written);
}

// A user whose home in the user database cannot be made (nobody's
// /nonexistent, an account made without a home) runs with HOME elsewhere:
// the program runs, without the two bridges that publish their endpoints
// there, and says so.
TEST_F(SingleInstance, AUserWithoutAWritableDatabaseHomeRunsWithoutTheBridges) {
    if (::geteuid() != 0) PONTIL_SKIP() << "not root, so no other user to play";
    if (!test::installed("setpriv")) PONTIL_SKIP() << "setpriv is needed";
    const passwd* nobody = ::getpwuid(65534);
    ASSERT_TRUE(nobody && nobody->pw_dir);
    if (fs::exists(nobody->pw_dir))
        PONTIL_SKIP() << "user 65534's home " << nobody->pw_dir << " is there";
    fs::permissions(folder.path(), fs::perms(0711));
    auto o = options("homeless", {"XDG_DATA_HOME="});
    o.program = "setpriv";
    o.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", PONTIL_PROGRAM};
    PontilProcess homeless(o);
    fs::create_directories(homeless.dataFolder());
    fs::create_directories(homeless.configFolder());
    ASSERT_EQ(::chown(o.home.c_str(), 65534, 65534), 0);
    for (const auto& entry : fs::recursive_directory_iterator(o.home))
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();

    homeless.start();
    ASSERT_TRUE(test::waitUntil({&homeless}, [&] {
        return homeless.logged("Link up on TCP port");
    })) << homeless.transcript();
    EXPECT_TRUE(
        homeless.logged("Phone files in the file manager and the browser companion are off"))
        << homeless.transcript();
    EXPECT_TRUE(homeless.running()) << homeless.transcript();
    EXPECT_TRUE(fs::exists(homeless.dataFolder() / "Pontil/pontil.lock"));
}

// The processes that run with `display` in their environment: what a
// command started for that X display, and left behind.
std::vector<std::string> startedFor(const std::string& display) {
    std::vector<std::string> found;
    const std::string setting = display + '\0';
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "environ", std::ios::binary);
        const std::string environ((std::istreambuf_iterator<char>(in)), {});
        if (environ.find(setting) == std::string::npos) continue;
        std::ifstream command(entry.path() / "cmdline", std::ios::binary);
        std::string line((std::istreambuf_iterator<char>(command)), {});
        std::replace(line.begin(), line.end(), '\0', ' ');
        found.push_back(pid + " " + line);
    }
    return found;
}

// With an X display and no bus address, the bus library would start a bus
// for the display, and that bus a second pontil for the same home (the
// service file is installed). The commands start neither: they end at once
// saying there is no bus, and the first program's files stay as they are.
TEST_F(SingleInstance, CommandsWithADisplayButNoBusStartNoBusAndNoSecondProgram) {
    if (!test::installed("Xvfb")) PONTIL_SKIP() << "Xvfb is not installed";
    test::XvfbDisplay display;
    ASSERT_TRUE(display.started()) << display.transcript();
    startFirst();
    const std::string endpoint = endpointOf(*first);
    ASSERT_FALSE(endpoint.empty()) << first->transcript();
    const auto home = first->options().home;
    const auto services = first->dataFolder() / "dbus-1/services";
    fs::create_directories(services);
    std::ofstream(services / "com.varnholt.pontil.service")
        << "[D-BUS Service]\nName=com.varnholt.pontil\nExec=" << PONTIL_PROGRAM << "\n";
    // The user's environment, but for the bus: an empty runtime folder.
    const std::vector<std::string> user = {"-u",
                                           "DBUS_SESSION_BUS_ADDRESS",
                                           "HOME=" + home.string(),
                                           "XDG_DATA_HOME=" + first->dataFolder().string(),
                                           "XDG_CONFIG_HOME=" + first->configFolder().string(),
                                           "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                           display.setting(),
                                           "QT_QPA_PLATFORM=xcb"};
    const struct {
        const char* what;
        std::vector<std::string> command;
    } cases[] = {
        {"the send-to command", {PONTIL_SHARE_PROGRAM, "--text", "hello"}},
        {"pontil-ctl", {PONTIL_CTL_PROGRAM, "send-text", "hello"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {"ip", "netns", "exec", namespaces.name(0), "env"};
        argv.insert(argv.end(), user.begin(), user.end());
        argv.insert(argv.end(), c.command.begin(), c.command.end());
        ChildProcess command(argv);
        auto status = command.waitForExit(std::chrono::seconds(60));
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 1)
            << command.transcript();
        EXPECT_TRUE(test::has(command.transcript(), "no session bus")) << command.transcript();
        auto left = startedFor(display.setting());
        EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
        // Whatever was started ends with the test.
        for (const auto& process : left) ::kill(std::stoi(process), SIGKILL);
        EXPECT_FALSE(fs::exists(home / ".dbus")) << "a bus was started for the display";
        EXPECT_EQ(test::readFile(first->dataFolder() / "Pontil/Browser/endpoint.json"), endpoint);
    }
    first->drain(std::chrono::milliseconds(200));
    EXPECT_FALSE(first->logged("Opening")) << first->transcript();
}

}  // namespace
}  // namespace pontil

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QImage>
#include <fstream>
#include <set>

#include "Pontil/share/ShareRequest.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/NotificationServer.h"
#include "tests/support/PhoneBench.h"
#include "tests/support/PhonePeer.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/SeededTrust.h"
#include "tests/support/SessionBus.h"
#include "tests/support/X11Session.h"
#include "tests/support/XfceDesktop.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::PontilProcess;

struct Run {
    std::optional<int> status;
    std::string transcript;
    bool exited(int code) const {
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
    }
};

// Runs the command as a user of `home` (its data folder as the program
// keeps it) with `environment` ("-uNAME" unsets NAME); waits for its end.
Run share(const fs::path& home, std::vector<std::string> environment,
          std::vector<std::string> arguments,
          std::chrono::seconds limit = std::chrono::seconds(180)) {
    std::vector<std::string> argv = {"env"};
    // env takes its options before the first setting.
    for (const auto& entry : environment)
        if (entry.starts_with("-")) argv.push_back(entry);
    argv.insert(argv.end(),
                {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / ".local/share").string(),
                 "XDG_CONFIG_HOME=" + (home / ".config").string()});
    for (const auto& entry : environment)
        if (!entry.starts_with("-")) argv.push_back(entry);
    argv.push_back(PONTIL_SHARE_PROGRAM);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess child(argv);
    auto status = child.waitForExit(limit);
    return {status, child.transcript()};
}

fs::path inboxOf(const fs::path& home) {
    return home / ".local/share/Pontil/Shares";
}

std::vector<fs::path> records(const fs::path& home) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(inboxOf(home), error))
        if (entry.path().extension() == ".json") found.push_back(entry.path());
    return found;
}

// ---------------------------------------------------------------- alone

class ShareCommandProgram : public ::testing::Test {
  protected:
    fs::path home() const { return folder.path() / "home"; }
    test::TempFolder folder;
};

TEST_F(ShareCommandProgram, NothingToSendExitsOneAndWritesNoRecord) {
    fs::create_directories(home() / "folder");
    const std::string noBus = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home() / "no-bus").string();
    for (auto arguments : std::vector<std::vector<std::string>>{
             {}, {(home() / "folder").string()}, {(home() / "missing").string()}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        auto run = share(home(), {noBus, "QT_QPA_PLATFORM=offscreen"}, arguments);
        EXPECT_TRUE(run.exited(1)) << run.transcript;
        EXPECT_TRUE(records(home()).empty());
    }
    auto usage = share(home(), {noBus}, {"--stdin"});
    EXPECT_TRUE(usage.exited(2)) << usage.transcript;
}

// --help says how to call it and that it sends to any of the user's
// devices, not only a phone; a wrong command line ends with the same text.
TEST_F(ShareCommandProgram, HelpSaysItSendsToAnyDevice) {
    const std::string noBus = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home() / "no-bus").string();
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        auto help = share(home(), {noBus}, {option});
        EXPECT_TRUE(help.exited(0)) << help.transcript;
        EXPECT_NE(help.transcript.find("Usage: pontil-share "), std::string::npos)
            << help.transcript;
        EXPECT_NE(help.transcript.find(" to your devices with Pontil."), std::string::npos)
            << help.transcript;
        EXPECT_EQ(help.transcript.find("phone"), std::string::npos) << help.transcript;
        EXPECT_TRUE(records(home()).empty());
    }
    auto wrong = share(home(), {noBus}, {"--stdin"});
    EXPECT_TRUE(wrong.exited(2)) << wrong.transcript;
    EXPECT_NE(wrong.transcript.find(" to your devices with Pontil."), std::string::npos)
        << wrong.transcript;
}

TEST_F(ShareCommandProgram, AServiceThatCannotStartFailsAndKeepsTheRecord) {
    fs::create_directories(folder.path() / "services");
    std::ofstream(folder.path() / "services/com.varnholt.pontil.service")
        << "[D-BUS Service]\nName=com.varnholt.pontil\nExec=/bin/false\n";
    test::SessionBus bus(folder.path(), folder.path() / "services");
    ASSERT_FALSE(bus.address().empty()) << bus.transcript();
    auto run = share(home(), {bus.setting(), "QT_QPA_PLATFORM=offscreen"}, {"--text", "hello"});
    EXPECT_TRUE(run.exited(1)) << run.transcript;
    auto kept = records(home());
    ASSERT_EQ(kept.size(), 1u) << run.transcript;
    auto request = ShareRequest::decoded(test::readFile(kept[0]));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->texts, std::vector<std::string>{"hello"});
}

// The data folder is checked once, and what the command keeps is written
// in the folder that was checked: another folder put in its place while the
// command gathers (here while it reads standard input) gets nothing, and the
// record names the files where they are.
TEST_F(ShareCommandProgram, WhatIsKeptStaysInTheDataFolderThatWasChecked) {
    const auto data = home() / ".local/share/Pontil";
    const auto shared = folder.path() / "shared.txt";
    test::writeFile(shared, "a file");
    ChildProcess command(
        {"env", "-uDISPLAY", "-uWAYLAND_DISPLAY", "HOME=" + home().string(),
         "XDG_DATA_HOME=" + (home() / ".local/share").string(),
         "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder.path() / "no-bus").string(),
         "QT_QPA_PLATFORM=offscreen", PONTIL_SHARE_PROGRAM, "--stdin", "--name", "note.txt",
         "--text", "hello", shared.string()},
        ChildProcess::Input::pipe);
    // Standard input's folder is made: the command waits on it.
    ASSERT_TRUE(test::waitUntil({}, [&] {
        std::error_code error;
        return !fs::is_empty(data / "Shares/Attachments", error) && !error;
    })) << command.transcript();
    const auto checked = home() / ".local/share/checked", other = folder.path() / "other";
    fs::rename(data, checked);
    fs::create_directories(other);
    fs::create_directory_symlink(other, data);
    ASSERT_TRUE(command.write("a note"));
    command.closeInput();
    auto status = command.waitForExit(std::chrono::seconds(60));
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << command.transcript();

    EXPECT_TRUE(fs::is_empty(other)) << command.transcript();
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(checked / "Shares"))
        if (entry.path().extension() == ".json") kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u) << command.transcript();
    auto request = ShareRequest::decoded(test::readFile(kept[0]));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->texts, std::vector<std::string>{"hello"});
    ASSERT_EQ(request->files.size(), 2u);
    EXPECT_EQ(test::readFile(request->files[0]), "a note");
    EXPECT_EQ(test::readFile(request->files[1]), "a file");
    for (const auto& file : request->files)
        EXPECT_EQ(fs::canonical(file).string().rfind(fs::canonical(checked).string(), 0), 0u)
            << file;
}

// A data folder that is a link serves when it leads to a folder of the
// user's that no other user may write; one to a folder others may write or
// to another user's, or one behind a folder anyone may write in, is refused
// with the reason, and nothing is written there.
TEST_F(ShareCommandProgram, ADataFolderThatIsALinkServesOnlyWhenItLeadsToAFolderOfTheUsersOwn) {
    const struct {
        const char* what;
        mode_t mode;
        uid_t owner;
        mode_t aboveMode;  // the folder the link is in
        const char* said;  // nothing when it serves
    } cases[] = {
        {"private, the user's", 0700, ::geteuid(), 0755, nullptr},
        {"the user's, others may enter (a checkout)", 0755, ::geteuid(), 0755, nullptr},
        {"others may write", 0775, ::geteuid(), 0755, "a link to a folder other users may write"},
        {"another user's", 0700, 65534, 0755, "a link to another user's folder"},
        {"the folder above open to anyone", 0700, ::geteuid(), 0777, "anyone may write in"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.owner != ::geteuid() && ::geteuid() != 0) continue;  // no other user to play
        fs::remove_all(folder.path() / "home");
        fs::remove_all(folder.path() / "real");
        const auto real = folder.path() / "real", above = home() / ".local/share";
        fs::create_directories(real);
        fs::create_directories(above);
        ASSERT_EQ(::chmod(real.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(real.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(above.c_str(), c.aboveMode), 0);
        fs::create_directory_symlink(real, above / "Pontil");
        const std::string noBus =
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder.path() / "no-bus").string();
        auto run =
            share(home(), {noBus, "-uDISPLAY", "-uWAYLAND_DISPLAY", "QT_QPA_PLATFORM=offscreen"},
                  {"--text", "hello"});
        EXPECT_TRUE(run.exited(1)) << run.transcript;
        EXPECT_EQ(fs::status(real).permissions(), fs::perms(c.mode)) << "the target is left";
        if (c.said) {
            EXPECT_TRUE(test::has(run.transcript, (above / "Pontil").c_str())) << run.transcript;
            EXPECT_TRUE(test::has(run.transcript, c.said)) << run.transcript;
            EXPECT_TRUE(fs::is_empty(real)) << run.transcript;
        } else {
            EXPECT_EQ(records(home()).size(), 1u) << run.transcript;
        }
    }
}

// Started by a file manager, the command's output is read by nobody: a
// data folder it refuses is told on the desktop too, with the reason, and
// nothing is written there.
TEST_F(ShareCommandProgram, ARefusedDataFolderIsToldOnTheDesktop) {
    if (!test::installed("dbus-daemon")) PONTIL_SKIP() << "dbus-daemon is not installed";
    if (!test::MockedNotificationServer::available())
        PONTIL_SKIP() << "python3-dbusmock is not installed";
    test::SessionBus bus(folder.path());
    ASSERT_FALSE(bus.address().empty()) << bus.transcript();
    test::MockedNotificationServer server(bus);
    ASSERT_TRUE(server.answers()) << server.transcript();
    const auto above = home() / ".local/share", real = folder.path() / "real";
    fs::create_directories(above);
    fs::create_directories(real);
    ASSERT_EQ(::chmod(real.c_str(), 0775), 0);
    fs::create_directory_symlink(real, above / "Pontil");
    auto run = share(home(),
                     {bus.setting(), "-uDISPLAY", "-uWAYLAND_DISPLAY", "QT_QPA_PLATFORM=offscreen"},
                     {"--text", "hello"});
    EXPECT_TRUE(run.exited(1)) << run.transcript;
    EXPECT_TRUE(test::waitUntil({},
                                [&] {
                                    server.read();
                                    return test::has(server.transcript(), "Pontil cannot send") &&
                                           test::has(server.transcript(),
                                                     "a link to a folder other users may write");
                                }))
        << server.transcript() << run.transcript;
    EXPECT_TRUE(fs::is_empty(real)) << run.transcript;
}

// No session bus to reach: the command ends at once with status 1 and says
// why, and the record stays for Pontil to take later.
class ShareCommandWithoutBus : public ShareCommandProgram {
  protected:
    void expectEndsAndKeepsTheRecord(const std::vector<std::string>& environment) {
        // Generous for a busy machine; it used to run until killed.
        auto run = share(home(), environment, {"--text", "hello"}, std::chrono::seconds(60));
        EXPECT_TRUE(run.exited(1)) << run.transcript;
        EXPECT_TRUE(
            test::has(run.transcript, "pontil-share: could not reach Pontil: no session bus"))
            << run.transcript;
        auto kept = records(home());
        ASSERT_EQ(kept.size(), 1u) << run.transcript;
        auto request = ShareRequest::decoded(test::readFile(kept[0]));
        ASSERT_TRUE(request);
        EXPECT_EQ(request->texts, std::vector<std::string>{"hello"});
    }
    std::string missingSocket() const {
        return "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (folder.path() / "no-bus").string();
    }
};

TEST_F(ShareCommandWithoutBus, ItEndsAtOnceAndKeepsTheRecord) {
    const auto runtime = folder.path() / "runtime";
    fs::create_directories(runtime);
    const struct {
        const char* what;
        std::vector<std::string> environment;
    } cases[] = {
        {"a missing socket", {missingSocket()}},
        // The bus library would look in the runtime folder, then start one
        // for the X display: there is neither.
        {"no address and an empty runtime folder",
         {"-uDBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR=" + runtime.string()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home());
        auto environment = c.environment;
        environment.insert(environment.end(),
                           {"-uDISPLAY", "-uWAYLAND_DISPLAY", "QT_QPA_PLATFORM=offscreen"});
        expectEndsAndKeepsTheRecord(environment);
    }
}

// With a display the sheet shows while the command gathers, and leaves the
// screen with the command once the hand-over finds no bus.
TEST_F(ShareCommandWithoutBus, WithADisplayTheSheetClosesToo) {
    for (const char* tool : {"Xvfb", "xdotool"})
        if (!test::installed(tool)) PONTIL_SKIP() << tool << " is not installed";
    test::XvfbDisplay display;
    ASSERT_TRUE(display.started()) << display.transcript();
    // Standard input keeps it gathering, the sheet on screen, until the
    // test closes it.
    ChildProcess command(
        {"env", "HOME=" + home().string(), "XDG_DATA_HOME=" + (home() / ".local/share").string(),
         missingSocket(), display.setting(), "QT_QPA_PLATFORM=xcb", PONTIL_SHARE_PROGRAM, "--text",
         "hello", "--stdin", "--name", "note.txt"},
        ChildProcess::Input::pipe);
    const std::string windows =
        display.env() + " xdotool search --onlyvisible --pid " + std::to_string(command.pid());
    auto shown = test::waitFor([&] { return test::output(windows); },
                               [](const std::string& s) { return !test::windowIds(s).empty(); });
    ASSERT_FALSE(test::windowIds(shown).empty()) << "no sheet: " << command.transcript();
    ASSERT_TRUE(command.write("a note"));
    command.closeInput();
    // Gone from the screen, and the command with it.
    auto left = test::waitFor([&] { return test::output(windows); },
                              [](const std::string& s) { return test::windowIds(s).empty(); });
    EXPECT_TRUE(test::windowIds(left).empty()) << "the sheet stayed: " << command.transcript();
    auto status = command.waitForExit(std::chrono::seconds(60));
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << command.transcript();
    EXPECT_TRUE(
        test::has(command.transcript(), "pontil-share: could not reach Pontil: no session bus"))
        << command.transcript();
    auto kept = records(home());
    ASSERT_EQ(kept.size(), 1u) << command.transcript();
    auto request = ShareRequest::decoded(test::readFile(kept[0]));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->texts, std::vector<std::string>{"hello"});
    ASSERT_EQ(request->files.size(), 1u);
    EXPECT_EQ(test::readFile(request->files[0]), "a note");
}

// The sheet while the hand-over waits on a service that takes its time, as
// the X server shows it in each appearance; kept for review light beside dark.
TEST_F(ShareCommandProgram, RendersTheSheetWhileTheHandOverWaits) {
    for (const char* tool : {"Xvfb", "xdotool", "xwd"})
        if (!test::installed(tool)) PONTIL_SKIP() << tool << " is not installed";
    if (!test::TrayWatcher::available()) PONTIL_SKIP() << "python3-dbusmock is not installed";
    test::XvfbDisplay display;
    ASSERT_TRUE(display.started()) << display.transcript();
    fs::create_directories(folder.path() / "services");
    std::ofstream(folder.path() / "services/com.varnholt.pontil.service")
        << "[D-BUS Service]\nName=com.varnholt.pontil\nExec=/bin/sleep 20\n";
    QImage sheets[2];
    for (int scheme : {2, 1}) {
        const std::string look = scheme == 1 ? "dark" : "light";
        SCOPED_TRACE(look);
        fs::create_directories(folder.path() / look);
        test::SessionBus bus(folder.path() / look, folder.path() / "services");
        ASSERT_FALSE(bus.address().empty()) << bus.transcript();
        test::Service portal({"env", bus.setting(), "PYTHONUNBUFFERED=1", "/usr/bin/python3", "-m",
                              "dbusmock", "-t",
                              std::string(PONTIL_TEST_SCRIPTS) + "/settings_portal.py", "-p",
                              "{\"scheme\": " + std::to_string(scheme) + "}"});
        ASSERT_TRUE(
            bool(portal.child().waitForLine([](const std::string& l) { return l == "READY"; })));
        ChildProcess command({"env", "HOME=" + home().string(),
                              "XDG_DATA_HOME=" + (home() / ".local/share").string(), bus.setting(),
                              display.setting(), "QT_QPA_PLATFORM=xcb", PONTIL_SHARE_PROGRAM,
                              "--text", "hello"});
        auto found = test::waitFor(
            [&] {
                return test::output(display.env() + " xdotool search --onlyvisible --pid " +
                                    std::to_string(command.pid()));
            },
            [](const std::string& s) { return !test::windowIds(s).empty(); });
        auto ids = test::windowIds(found);
        ASSERT_FALSE(ids.empty()) << command.transcript();
        auto geometry = test::waitFor(
            [&] { return test::output(display.env() + " xdotool getwindowgeometry " + ids[0]); },
            [](const std::string& s) { return test::has(s, "260x120"); });
        EXPECT_TRUE(test::has(geometry, "260x120")) << geometry;
        // Drawn: more than a few colours in it (the mark and the label on the sheet).
        auto file = folder.path() / "sheet.xwd";
        test::Screenshot shot;
        const std::string colours = test::waitFor(
            [&] {
                test::output(display.env() + " xwd -silent -id " + ids[0] + " -out " +
                             file.string());
                shot = test::readScreenshot(file);
                std::set<uint32_t> distinct(shot.pixels.begin(), shot.pixels.end());
                return std::to_string(distinct.size());
            },
            [](const std::string& s) { return std::stoi(s) > 10; });
        EXPECT_GT(std::stoi(colours), 10) << "colours in the sheet";
        ASSERT_EQ(shot.width, 260);
        QImage image(shot.width, shot.height, QImage::Format_RGB32);
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) image.setPixel(x, y, 0xFF000000u | shot.at(x, y));
        // The sheet follows the appearance: its corner light or dark.
        EXPECT_EQ(qGray(image.pixel(3, 3)) > 128, scheme == 2) << qGray(image.pixel(3, 3));
        sheets[scheme == 1 ? 1 : 0] = image;
        ::kill(command.pid(), SIGTERM);
        command.waitForExit();
    }
    if (const char* review = std::getenv("PONTIL_REVIEW_DIR")) {
        QImage both(sheets[0].width() + sheets[1].width(), sheets[0].height(),
                    QImage::Format_RGB32);
        for (int y = 0; y < both.height(); ++y)
            for (int x = 0; x < both.width(); ++x) {
                const QImage& from = sheets[x < sheets[0].width() ? 0 : 1];
                both.setPixel(x, y, from.pixel(x % sheets[0].width(), y));
            }
        EXPECT_TRUE(
            both.save(QString::fromStdString((fs::path(review) / "share-sheet.png").string())));
    }
}

// ---------------------------------------------------------------- with pontil

// Two pontil programs with trust seeded, in namespaces of the test's own:
// the command hands over to "alpha", which sends to "bravo". Bravo runs on
// an X server, so a text it receives lands on a clipboard xclip reads, and
// opens links with a recorder as the browser.
class ShareCommandEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!namespaces.error().empty())
            PONTIL_SKIP() << "cannot create network namespaces (root and iproute2 needed): "
                          << namespaces.error();
        for (const char* tool : {"Xvfb", "xclip", "xdotool"})
            if (!test::installed(tool)) PONTIL_SKIP() << tool << " is not installed";
        ASSERT_TRUE(display.started()) << display.transcript();
        for (const char* name : {"a", "b"}) fs::create_directories(folder.path() / "bus" / name);
        busB = std::make_unique<test::SessionBus>(folder.path() / "bus/b");
        ASSERT_FALSE(busB->address().empty());
        browser = folder.path() / "browser.sh";
        // It also notes a setting of pontil's own that it inherited.
        std::ofstream(browser) << "#!/bin/sh\n[ -z \"${QT_QPA_UPDATE_IDLE_TIME+set}\" ] || "
                               << "echo \"QT_QPA_UPDATE_IDLE_TIME=$QT_QPA_UPDATE_IDLE_TIME\" >> "
                               << (folder.path() / "inherited").string() << "\necho \"$1\" >> "
                               << (folder.path() / "opened").string() << "\n";
        fs::permissions(browser, fs::perms::owner_all);
        // With a display xdg-open asks the desktop entries, not BROWSER: the
        // recorder is bravo's own choice for web links.
        auto bravoHome = folder.path() / "bravo";
        fs::create_directories(bravoHome / ".local/share/applications");
        fs::create_directories(bravoHome / ".config");
        std::ofstream(bravoHome / ".local/share/applications/recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << browser.string()
            << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
        std::ofstream(bravoHome / ".config/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/https=recorder.desktop\n"
            << "x-scheme-handler/http=recorder.desktop\n";

        alpha = std::make_unique<PontilProcess>(options(0, "alpha"));
        bravo = std::make_unique<PontilProcess>(options(1, "bravo"));
        ASSERT_NO_FATAL_FAILURE(test::seedTrust(*alpha, *bravo));
        fs::create_directories(folder.path() / "bravo/Downloads");
    }

    PontilProcess::Options options(size_t index, const std::string& host) {
        PontilProcess::Options o;
        o.program = PONTIL_PROGRAM;
        o.netns = namespaces.name(index);
        o.hostName = host;
        o.home = folder.path() / host;
        if (index == 1)
            o.environment = {busB->setting(), display.setting(), "QT_QPA_PLATFORM=xcb",
                             "BROWSER=" + browser.string()};
        else if (busA)
            o.environment.push_back(busA->setting());
        return o;
    }

    // Alpha's environment as PontilProcess gives it, for a bus that starts it.
    std::vector<std::string> alphaEnvironment() const {
        auto home = folder.path() / "alpha";
        return {"HOME=" + home.string(),
                "XDG_CONFIG_HOME=" + (home / ".config").string(),
                "XDG_DATA_HOME=" + (home / ".local/share").string(),
                "XDG_CACHE_HOME=" + (home / ".cache").string(),
                "XDG_RUNTIME_DIR=" + (home / "run").string(),
                "QT_QPA_PLATFORM=offscreen"};
    }

    bool wait(const std::function<bool()>& condition) {
        std::vector<PontilProcess*> running;
        for (auto* p : {alpha.get(), bravo.get()})
            if (p->running()) running.push_back(p);
        return test::waitUntil(running, condition, std::chrono::seconds(120));
    }

    std::string clipboard() const {
        return test::output(display.env() + " xclip -o -selection clipboard");
    }
    std::string opened() const { return test::readFile(folder.path() / "opened"); }
    fs::path received(const std::string& name) const {
        return folder.path() / "bravo/Downloads" / name;
    }
    fs::path alphaFile(const std::string& name, const std::string& text) const {
        auto path = folder.path() / "alpha/Documents" / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path;
    }

    test::NetworkNamespaces namespaces;
    test::TempFolder folder;
    test::XvfbDisplay display;
    fs::path browser;
    std::unique_ptr<test::SessionBus> busA, busB;
    std::unique_ptr<PontilProcess> alpha, bravo;
};

nlink_t links(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_nlink : 0;
}

TEST_F(ShareCommandEndToEnd, TwoFilesAUrlAndATextReachTheSecondPontil) {
    busA = std::make_unique<test::SessionBus>(folder.path() / "bus/a");
    ASSERT_FALSE(busA->address().empty());
    alpha = std::make_unique<PontilProcess>(options(0, "alpha"));
    alpha->start();
    bravo->start();
    ASSERT_TRUE(wait([&] {
        return alpha->logged("Paired with bravo") && bravo->logged("Paired with alpha");
    })) << alpha->transcript()
        << bravo->transcript();

    auto own = alphaFile("photo.jpg", "the user's own photo");
    auto other = alphaFile("shared.txt", "a file of another user");
    ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
    auto run = share(folder.path() / "alpha", {busA->setting(), "QT_QPA_PLATFORM=offscreen"},
                     {own.string(), "--url", "https://example.org/page?x=1", other.string(),
                      "--text", "hello from the command"});
    ASSERT_TRUE(run.exited(0)) << run.transcript << alpha->transcript();
    EXPECT_EQ(links(own), 2u) << "the user's own file is linked, not copied";
    EXPECT_EQ(links(other), 1u) << "another user's file is copied";

    EXPECT_TRUE(wait([&] {
        return test::readFile(received("photo.jpg")) == "the user's own photo" &&
               test::readFile(received("shared.txt")) == "a file of another user";
    })) << alpha->transcript()
        << bravo->transcript();
    EXPECT_TRUE(wait([&] { return opened() == "https://example.org/page?x=1\n"; }))
        << opened() << bravo->transcript();
    // Qt's setting that pontil makes for its own windows stays its own.
    EXPECT_EQ(test::readFile(folder.path() / "inherited"), "");
    EXPECT_TRUE(wait([&] { return clipboard() == "hello from the command"; }))
        << clipboard() << bravo->transcript();
}

TEST_F(ShareCommandEndToEnd, WithNoPontilRunningTheBusStartsItWhileTheSheetShows) {
    // The bus runs in alpha's namespace with alpha's environment, so the
    // pontil it starts is alpha.
    fs::create_directories(folder.path() / "services");
    std::ofstream(folder.path() / "services/com.varnholt.pontil.service")
        << "[D-BUS Service]\nName=com.varnholt.pontil\n"
        << "Exec=/usr/bin/unshare --uts -- /bin/sh -c \"hostname alpha && exec " << PONTIL_PROGRAM
        << "\"\n";
    std::vector<std::string> prefix = {"ip", "netns", "exec", namespaces.name(0), "env"};
    for (const auto& setting : alphaEnvironment()) prefix.push_back(setting);
    busA = std::make_unique<test::SessionBus>(folder.path() / "bus/a", folder.path() / "services",
                                              prefix);
    ASSERT_FALSE(busA->address().empty()) << busA->transcript();
    bravo->start();

    auto file = alphaFile("report.pdf", "quarterly");
    std::vector<std::string> argv = {
        "env",
        "HOME=" + (folder.path() / "alpha").string(),
        "XDG_DATA_HOME=" + (folder.path() / "alpha/.local/share").string(),
        busA->setting(),
        display.setting(),
        "QT_QPA_PLATFORM=xcb",
        PONTIL_SHARE_PROGRAM,
        file.string()};
    ChildProcess command(argv);
    // The sheet shows while the bus starts pontil.
    // (A pattern-less search takes the next word as its pattern: ask each
    // window found on its own.)
    auto sheet = test::waitFor(
        [&] {
            std::string seen;
            for (const auto& id : test::windowIds(
                     test::output(display.env() + " xdotool search --onlyvisible --pid " +
                                  std::to_string(command.pid()))))
                seen += test::output(display.env() + " xdotool getwindowname " + id +
                                     " getwindowgeometry " + id);
            return seen;
        },
        [](const std::string& s) { return test::has(s, "260x120"); });
    EXPECT_TRUE(test::has(sheet, "Pontil")) << sheet;
    auto status = command.waitForExit(std::chrono::seconds(180));
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << command.transcript() << busA->transcript() << "\nthe X server "
        << (::kill(display.pid(), 0) == 0 ? "runs" : "has ended") << ": " << display.transcript()
        << test::output("ls -l /tmp/.X11-unix/X" + display.name().substr(1) +
                        "; grep -c X11-unix/X" + display.name().substr(1) + " /proc/net/unix");
    EXPECT_TRUE(
        test::windowIds(test::output(display.env() + " xdotool search --onlyvisible --pid " +
                                     std::to_string(command.pid())))
            .empty());

    EXPECT_TRUE(wait([&] { return test::readFile(received("report.pdf")) == "quarterly"; }))
        << busA->transcript() << bravo->transcript();

    // The pontil the bus started is alpha's namespace's one process besides
    // the bus: ended as the session's end would.
    auto pids = test::output("ip netns pids " + namespaces.name(0));
    for (const auto& pid : test::windowIds(pids))
        if (std::stoi(pid) != 0) ::kill(std::stoi(pid), SIGTERM);
}

// The hand-over with a phone as the one paired device: the file the
// command gathered reaches the phone, played by the bench script.
TEST(ShareCommandEndToEndPhone, AFileReachesThePairedPhone) {
    test::NetworkNamespaces namespaces;
    if (!namespaces.error().empty())
        PONTIL_SKIP() << "cannot create network namespaces (root and iproute2 needed): "
                      << namespaces.error();
    test::TempFolder folder;
    fs::create_directories(folder.path() / "bus");
    test::SessionBus bus(folder.path() / "bus");
    ASSERT_FALSE(bus.address().empty()) << bus.transcript();
    test::PhonePeer::Options phoneOptions;
    phoneOptions.netns = namespaces.name(1);
    phoneOptions.folder = folder.path() / "phone";
    phoneOptions.id = "benchphone0000000000000000000065";
    phoneOptions.incoming = {"kdeconnect.share.request"};
    PontilProcess::Options o;
    o.environment.push_back(bus.setting());
    o.program = PONTIL_PROGRAM;
    o.netns = namespaces.name(0);
    o.hostName = "alpha";
    o.home = folder.path() / "alpha";
    PontilProcess alpha(o);
    ASSERT_NO_FATAL_FAILURE(test::seedTrust(alpha, phoneOptions));
    test::PhonePeer phone(phoneOptions, {&alpha});
    ASSERT_NO_FATAL_FAILURE(test::startPaired(alpha, phone));

    auto file = folder.path() / "alpha/Documents/report.pdf";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "quarterly";
    auto run = share(folder.path() / "alpha", {bus.setting(), "QT_QPA_PLATFORM=offscreen"},
                     {file.string()});
    ASSERT_TRUE(run.exited(0)) << run.transcript << alpha.transcript();
    auto payload = phone.waitFor("payload", [](const test::PhonePeer::Event& e) {
        auto packet = test::PhonePeer::object(e, "packet");
        return test::PhonePeer::text(test::PhonePeer::object(packet, "body"), "filename") ==
               "report.pdf";
    });
    ASSERT_TRUE(payload) << alpha.transcript() << phone.transcript();
    EXPECT_EQ(test::readFile(test::PhonePeer::text(*payload, "path")), "quarterly");
}

}  // namespace
}  // namespace pontil

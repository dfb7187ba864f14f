#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "tests/core/CoreTestSupport.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"
#include "tests/support/NotificationServer.h"
#include "tests/support/PhonePeer.h"
#include "tests/support/PontilProcess.h"
#include "tests/support/SeededTrust.h"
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
// the widget draws; the link does not start without its identity, and the
// settings, the identity and the transfer store stay as they were.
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

        // What the user keeps, as planted: nothing of it may be written over.
        const fs::path kept[] = {config / "Pontil/defaults.json", data / "device.crt",
                                 data / "device.key", data / "transfers.json"};
        std::map<fs::path, struct stat> planted;
        for (const auto& file : kept) ASSERT_EQ(::lstat(file.c_str(), &planted[file]), 0);

        program.start();
        const auto endpoint = data / "Browser/endpoint.json";
        EXPECT_TRUE(test::waitUntil(
            {&program}, [&] { return fs::exists(endpoint); }, std::chrono::seconds(30)))
            << program.transcript();
        EXPECT_TRUE(program.running()) << program.transcript();
        // Nothing of that size was ever taken in.
        EXPECT_LT(peakResidentKiB(program.pid()), 400 << 10) << program.transcript();
        // With this computer's identity out of reach the link does not
        // start, and the program says which file kept it.
        EXPECT_TRUE(test::waitUntil({&program}, [&] { return program.logged("Could not start"); }))
            << program.transcript();
        EXPECT_TRUE(program.logged("could not read " + (data / "device.crt").string()))
            << program.transcript();
        EXPECT_FALSE(program.logged("Link up on TCP port")) << program.transcript();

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
        for (const auto& file : kept) {
            struct stat now {};
            ASSERT_EQ(::lstat(file.c_str(), &now), 0) << file;
            EXPECT_EQ(now.st_ino, planted[file].st_ino) << file << " was written over";
            EXPECT_EQ(now.st_mode, planted[file].st_mode) << file;
            EXPECT_EQ(now.st_size, planted[file].st_size) << file;
        }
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

// Gives a tree to `uid`, links themselves included.
void giveTo(const fs::path& root, uid_t uid) {
    ASSERT_EQ(::lchown(root.c_str(), uid, uid), 0) << root;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
}

// What the user keeps: this computer's identity, its pairings and its
// unfinished transfers.
struct Kept {
    std::string certificate, key, deviceId, trust, transfers;
    friend bool operator==(const Kept&, const Kept&) = default;
};
Kept keptIn(const PontilProcess& program) {
    Kept kept;
    kept.certificate = test::readFile(program.certificateFile());
    kept.key = test::readFile(program.keyFile());
    auto settings = JSONValue::decode(test::readFile(program.settingsFile()));
    if (const JSONObject* object = settings ? settings->asObject() : nullptr) {
        if (auto id = object->find("deviceId"); id != object->end())
            kept.deviceId = id->second.stringValue().value_or("");
        if (auto trust = object->find(DefaultsTrustStore::key); trust != object->end())
            kept.trust = trust->second.encoded().value_or("");
    }
    kept.transfers = test::readFile(program.dataFolder() / "Pontil/transfers.json");
    return kept;
}

// A paused receive beside a stopped send in `home`'s transfer store, as the
// program leaves them.
void plantTransfers(const fs::path& home, const fs::path& dataFolder) {
    // The paused receive's partial file, and its record naming that very
    // file, as the receiver keeps it: a record that names no file of its own
    // is one the program drops.
    const auto partial = home / "Downloads/b.mov";
    fs::create_directories(partial.parent_path());
    test::writeFile(partial, std::string(40, 'b'));
    struct statx info {};
    EXPECT_EQ(::statx(AT_FDCWD, partial.c_str(), AT_SYMLINK_NOFOLLOW,
                      STATX_BASIC_STATS | STATX_BTIME, &info),
              0);
    auto nanos = [](const struct statx_timestamp& t) {
        return std::to_string(int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec);
    };
    std::string identity =
        ",\"device\":" + std::to_string(makedev(info.stx_dev_major, info.stx_dev_minor)) +
        ",\"inode\":" + std::to_string(info.stx_ino) +
        ",\"size\":40,\"modifiedNanos\":" + nanos(info.stx_mtime);
    if (info.stx_mask & STATX_BTIME) identity += ",\"birthNanos\":" + nanos(info.stx_btime);
    test::writeFile(dataFolder / "Pontil/transfers.json",
                    R"({"offered":{"o1":{"path":"\/home\/u\/a.txt","deviceId":"5e5e",)"
                    R"("deviceName":"Phone","expires":2000000000}},"partial":{"p1":{"path":")" +
                        partial.string() +
                        R"(","deviceId":"5e5e","deviceName":"Phone","total":100,)"
                        R"("expires":2000000000)" +
                        identity + "}}}");
}

// A home with an identity, a paired phone and a paused receive beside a
// stopped send, as the user leaves it, all of it `user`'s: what it keeps.
// Use with ASSERT_NO_FATAL_FAILURE.
Kept leftByTheUser(PontilProcess& made, uid_t user) {
    giveTo(made.options().home, user);
    test::makeIdentity(made);
    // Seeded by the test as root, into folders of its own for the while.
    giveTo(made.options().home, 0);
    const auto phone = DeviceCertificate::generate("5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e",
                                                   std::chrono::system_clock::now());
    const auto& der = phone.certificateDER();
    test::trustIn(made, "5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e", std::string(der.begin(), der.end()));
    plantTransfers(made.options().home, made.dataFolder());
    giveTo(made.options().home, user);
    return keptIn(made);
}

enum class Store { settings, certificate, key, transfers };
struct KeptStore {
    const char* what;
    Store store;
    const char* said;  // what the program says of it
};
const KeptStore kKeptStores[] = {
    {"Settings", Store::settings, "Settings: could not read"},
    {"Certificate", Store::certificate, "device.crt"},
    {"Key", Store::key, "device.key"},
    {"TransferStore", Store::transfers, "Transfers: could not read"},
};
void PrintTo(const KeptStore& store, std::ostream* out) {
    *out << store.what;
}
// The program run as a user, not root, so a file's mode keeps it out.
class StartFilesAsUser : public StartFiles {
  protected:
    static constexpr uid_t kUser = 65534;
    PontilProcess::Options userOptions(const std::string& home) {
        auto made = options("keeps", home);
        made.user = std::pair<uid_t, gid_t>(kUser, kUser);
        return made;
    }
};
class StartFilesKept : public StartFilesAsUser, public ::testing::WithParamInterface<KeptStore> {};

// Each file the user keeps, made unreadable in each way a user meets (a
// `sudo` run's mode, a FIFO, a dotfiles link to a place not mounted, a file
// beyond the size the program reads) for one start, then put back for a
// normal start: the identity, the pairings and the transfer records are the
// same after both, the start said what it could not read (with the identity
// out of reach, that the link could not start), and nothing was written
// over what it could not read. The program runs as a user, not root, so a
// mode keeps it out.
TEST_P(StartFilesKept, WhatCouldNotBeReadIsNeverWrittenOver) {
    if (::geteuid() != 0) PONTIL_SKIP() << "needs root to run the program as another user";
    ASSERT_EQ(::chmod(folder.path().c_str(), 0711), 0);

    PontilProcess made(userOptions("template"));
    Kept before;
    ASSERT_NO_FATAL_FAILURE(before = leftByTheUser(made, kUser));
    ASSERT_FALSE(before.deviceId.empty());
    ASSERT_FALSE(before.trust.empty());

    enum class Kind { noAccess, fifo, dangling, oversize };
    const std::pair<const char*, Kind> kinds[] = {{"mode 000", Kind::noAccess},
                                                  {"a FIFO", Kind::fifo},
                                                  {"a dangling link", Kind::dangling},
                                                  {"over the size limit", Kind::oversize}};
    const KeptStore& store = GetParam();
    int round = 0;
    for (const auto& [kindName, kind] : kinds) {
        SCOPED_TRACE(kindName);
        const auto options = userOptions("home-" + std::to_string(round++));
        fs::copy(made.options().home, options.home,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        PontilProcess program(options);
        // The copy's records name the copy's own partial file.
        plantTransfers(options.home, program.dataFolder());
        before.transfers = keptIn(program).transfers;
        ASSERT_NO_FATAL_FAILURE(giveTo(options.home, kUser));
        const fs::path file = store.store == Store::settings      ? program.settingsFile()
                              : store.store == Store::certificate ? program.certificateFile()
                              : store.store == Store::key
                                  ? program.keyFile()
                                  : program.dataFolder() / "Pontil/transfers.json";
        const std::string original = test::readFile(file);
        const fs::path aside = options.home / "aside";
        const fs::path dotfiles = options.home / "dotfiles" / file.filename();
        switch (kind) {
            case Kind::noAccess:
                ASSERT_EQ(::chmod(file.c_str(), 0), 0);
                break;
            case Kind::fifo:
                fs::rename(file, aside);
                ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
                break;
            case Kind::dangling:
                fs::rename(file, aside);
                fs::create_symlink(dotfiles, file);
                break;
            case Kind::oversize:
                // Still whole JSON for the stores: only its size is wrong.
                test::writeFile(file, original + std::string(2 << 20, ' '));
                break;
        }
        ASSERT_EQ(::lchown(file.c_str(), kUser, kUser), 0);
        struct stat planted {};
        ASSERT_EQ(::lstat(file.c_str(), &planted), 0);
        const std::string plantedBytes = S_ISREG(planted.st_mode) ? test::readFile(file) : "";

        program.start();
        const bool identity = store.store == Store::certificate || store.store == Store::key;
        EXPECT_TRUE(test::waitUntil({&program}, [&] {
            return program.logged("Link up on TCP port") || program.logged("Could not start");
        })) << program.transcript();
        program.stop();
        EXPECT_EQ(program.logged("Link up on TCP port"), !identity) << program.transcript();
        EXPECT_TRUE(program.logged(store.said)) << program.transcript();
        if (identity) {
            EXPECT_TRUE(program.logged("Could not start")) << program.transcript();
        }
        struct stat after {};
        ASSERT_EQ(::lstat(file.c_str(), &after), 0) << "nothing is left at " << file;
        EXPECT_EQ(after.st_ino, planted.st_ino) << "written over";
        EXPECT_EQ(after.st_mode, planted.st_mode);
        if (S_ISREG(planted.st_mode)) {
            EXPECT_TRUE(test::readFile(file) == plantedBytes) << "written over";
        }

        // The user puts it back, as it was or where the link leads.
        switch (kind) {
            case Kind::noAccess:
                ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
                break;
            case Kind::fifo:
                fs::remove(file);
                fs::rename(aside, file);
                break;
            case Kind::dangling:
                fs::create_directories(dotfiles.parent_path());
                fs::rename(aside, dotfiles);
                ASSERT_NO_FATAL_FAILURE(giveTo(dotfiles.parent_path(), kUser));
                break;
            case Kind::oversize:
                test::writeFile(file, original);
                ASSERT_EQ(::lchown(file.c_str(), kUser, kUser), 0);
                break;
        }
        const size_t firstRun = program.lines().size();
        program.start();
        EXPECT_TRUE(test::waitUntil({&program}, [&] {
            return program.loggedSince(firstRun, "Link up on TCP port");
        })) << program.transcript();
        program.stop();
        EXPECT_TRUE(keptIn(program) == before) << program.transcript();
        if (kind == Kind::dangling) {
            EXPECT_TRUE(fs::is_symlink(file));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachStore, StartFilesKept, ::testing::ValuesIn(kKeptStores),
                         [](const auto& info) { return std::string(info.param.what); });

// What becomes of the settings in ways the program can read past: cut short
// (a full disk, a hand edit), gone, or their folder a dotfiles link to an
// empty checkout on a new machine, private or as git makes it (0755).
struct SettingsPlace {
    const char* what;
    enum class Kind { malformed, missing, linked } kind;
    mode_t linkedMode;  // the linked folder's
    const char* said;   // what the program says of it
};
const SettingsPlace kSettingsPlaces[] = {
    {"Malformed", SettingsPlace::Kind::malformed, 0, "Settings: could not be read as settings"},
    {"Missing", SettingsPlace::Kind::missing, 0, "Settings: no device id stored"},
    {"LinkedToAPrivateFolder", SettingsPlace::Kind::linked, 0700, "Settings: no device id stored"},
    {"LinkedToAnOpenFolder", SettingsPlace::Kind::linked, 0755, "Settings: no device id stored"},
};
void PrintTo(const SettingsPlace& place, std::ostream* out) {
    *out << place.what;
}
class StartFilesKeptSettings : public StartFilesAsUser,
                               public ::testing::WithParamInterface<SettingsPlace> {};

// Settings the program can read past, beside the identity the user keeps:
// the link comes up with the same certificate, key and id, the id is
// stored where the settings are (through a link of the user's, whose folder
// keeps its mode), and once the user puts the settings back the pairings
// are all there.
TEST_P(StartFilesKeptSettings, TheIdentityIsKeptAndTheSettingsAreWritten) {
    if (::geteuid() != 0) PONTIL_SKIP() << "needs root to run the program as another user";
    ASSERT_EQ(::chmod(folder.path().c_str(), 0711), 0);
    PontilProcess made(userOptions("template"));
    Kept before;
    ASSERT_NO_FATAL_FAILURE(before = leftByTheUser(made, kUser));
    ASSERT_FALSE(before.deviceId.empty());
    ASSERT_FALSE(before.trust.empty());

    const SettingsPlace& place = GetParam();
    const auto options = userOptions("home");
    fs::copy(made.options().home, options.home,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    PontilProcess program(options);
    // The copy's records name the copy's own partial file.
    plantTransfers(options.home, program.dataFolder());
    before.transfers = keptIn(program).transfers;
    const fs::path file = program.settingsFile();
    const std::string settings = test::readFile(file);
    const fs::path linked = options.home / "dotfiles" / "pontil";
    switch (place.kind) {
        case SettingsPlace::Kind::malformed:
            test::writeFile(file, settings.substr(0, settings.size() / 2));
            break;
        case SettingsPlace::Kind::missing:
            fs::remove(file);
            break;
        case SettingsPlace::Kind::linked:
            fs::remove_all(file.parent_path());
            fs::create_directories(linked);
            fs::create_symlink(linked, file.parent_path());
            break;
    }
    ASSERT_NO_FATAL_FAILURE(giveTo(options.home, kUser));
    if (place.linkedMode) {
        ASSERT_EQ(::chmod(linked.c_str(), place.linkedMode), 0);
    }

    auto linkUp = [&] {
        const size_t from = program.lines().size();
        program.start();
        EXPECT_TRUE(test::waitUntil({&program}, [&] {
            return program.loggedSince(from, "Link up on TCP port");
        })) << program.transcript();
        program.stop();
    };
    linkUp();
    EXPECT_TRUE(program.logged(place.said)) << program.transcript();
    EXPECT_FALSE(program.logged("Settings: could not keep")) << program.transcript();
    const Kept first = keptIn(program);
    EXPECT_TRUE(first.certificate == before.certificate) << "a new certificate was written";
    EXPECT_TRUE(first.key == before.key) << "a new key was written";
    EXPECT_EQ(first.deviceId, before.deviceId) << program.transcript();
    if (place.kind == SettingsPlace::Kind::malformed) {
        EXPECT_EQ(test::readFile(file.string() + ".corrupt"),
                  settings.substr(0, settings.size() / 2));
    }
    if (place.kind == SettingsPlace::Kind::linked) {
        EXPECT_TRUE(fs::is_symlink(file.parent_path()));
        EXPECT_EQ(fs::status(linked).permissions() & fs::perms::all, fs::perms(place.linkedMode));
        EXPECT_EQ(fs::status(linked / "defaults.json").permissions() & fs::perms::all,
                  fs::perms(0600));
    }

    // The user puts the settings back, pairings and all.
    test::writeFile(file, settings);
    ASSERT_EQ(::chown(file.c_str(), kUser, kUser), 0);
    linkUp();
    EXPECT_TRUE(keptIn(program) == before) << program.transcript();
}

INSTANTIATE_TEST_SUITE_P(EachPlace, StartFilesKeptSettings, ::testing::ValuesIn(kSettingsPlaces),
                         [](const auto& info) { return std::string(info.param.what); });

// The data folder a link the user made (a dotfiles setup). To a folder of
// the user's (private, or 0755 as a checkout is), the program comes up in
// it, start after start, with the same identity; to one others may write,
// or to another user's, the start is refused, and the reason reaches the screen as a notification,
// not only the log, with nothing written in the link's folder.
TEST_F(StartFiles, ADataFolderThatIsALinkServesOnlyWhenItLeadsToAFolderOfTheUsersOwn) {
    if (::geteuid() != 0) PONTIL_SKIP() << "needs root to give a folder to another user";
    if (!test::installed("dbus-daemon")) PONTIL_SKIP() << "dbus-daemon is not installed";
    if (!test::MockedNotificationServer::available())
        PONTIL_SKIP() << "python3-dbusmock is not installed";
    test::SessionBus bus(folder.path());
    ASSERT_FALSE(bus.address().empty()) << bus.transcript();
    test::MockedNotificationServer server(bus);
    ASSERT_TRUE(server.answers()) << server.transcript();
    const struct {
        const char* what;
        mode_t mode;
        uid_t owner;
        bool comesUp;
    } cases[] = {
        {"a private folder of the user's", 0700, 0, true},
        {"a folder of the user's others may enter", 0755, 0, true},
        {"a folder of the user's others may write", 0775, 0, false},
        {"another user's folder", 0700, 65534, false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto options = this->options("linked", "linked-" + std::to_string(round++));
        options.environment.push_back(bus.setting());
        PontilProcess program(options);
        const auto real = options.home / "dotfiles/Pontil";
        fs::create_directories(real);
        ASSERT_EQ(::chmod(real.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(real.c_str(), c.owner, c.owner), 0);
        fs::create_directories(program.dataFolder());
        const auto link = program.dataFolder() / "Pontil";
        fs::create_directory_symlink(real, link);

        program.start();
        if (c.comesUp) {
            ASSERT_TRUE(test::waitUntil({&program}, [&] {
                return program.logged("Link up on TCP port");
            })) << program.transcript();
            program.stop();
            const std::string certificate = test::readFile(real / "device.crt");
            EXPECT_FALSE(certificate.empty()) << program.transcript();
            program.start();
            ASSERT_TRUE(test::waitUntil({&program}, [&] {
                return std::count_if(program.lines().begin(), program.lines().end(),
                                     [](const std::string& line) {
                                         return line.find("Link up on TCP port") !=
                                                std::string::npos;
                                     }) == 2;
            })) << program.transcript();
            program.stop();
            EXPECT_EQ(test::readFile(real / "device.crt"), certificate) << "made anew";
        } else {
            auto status = program.waitForExit();
            EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 1)
                << program.transcript();
            EXPECT_TRUE(program.logged(link.string())) << program.transcript();
            EXPECT_TRUE(test::waitUntil({}, [&] {
                server.read();
                return test::has(server.transcript(), "Pontil cannot start") &&
                       test::has(server.transcript(), link.c_str());
            })) << server.transcript();
            EXPECT_TRUE(fs::is_empty(real));
        }
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::status(real).permissions(), fs::perms(c.mode)) << "the target is left";
    }
}

// In a user namespace that maps only the user (a rootless container, a
// sandbox), the system's folders above the home show as the overflow id:
// they are taken as the system's, so the program comes up. Played by a user
// other than root, whose namespace maps that user alone.
TEST_F(StartFiles, AUserNamespaceThatMapsOnlyTheUserStillStarts) {
    if (::geteuid() != 0) PONTIL_SKIP() << "needs root to run the program as another user";
    constexpr uid_t kUser = 4242;  // any but root and the overflow id
    ASSERT_EQ(::chmod(folder.path().c_str(), 0711), 0);
    auto options = this->options("mapped", "home");
    options.user = std::pair<uid_t, gid_t>(kUser, kUser);
    options.arguments = {"--user", "--map-current-user", PONTIL_PROGRAM};
    options.program = "unshare";
    PontilProcess program(options);
    ASSERT_NO_FATAL_FAILURE(giveTo(options.home, kUser));
    program.start();
    EXPECT_TRUE(test::waitUntil({&program}, [&] { return program.logged("Link up on TCP port"); }))
        << program.transcript();
    EXPECT_FALSE(program.logged("is theirs")) << program.transcript();
}

// A home under a folder of the overflow id's (nobody's: services run as it,
// a root-squashed share gives it what root makes): outside a user namespace
// that folder is a user's like any other, who could put another home in
// place of this one, so the start is refused; inside a namespace that maps
// only the user, where the system's folders show as that id, it starts.
TEST_F(StartFiles, AFolderOfTheOverflowIdAboveTheHomeCountsAsTheSystemsOnlyInAUserNamespace) {
    if (::geteuid() != 0) PONTIL_SKIP() << "needs root to run the program as another user";
    constexpr uid_t kUser = 4242, kOverflow = 65534;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0711), 0);
    const struct {
        const char* what;
        bool inNamespace;
    } cases[] = {{"outside a user namespace", false}, {"in a user namespace", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string above = std::string("nobodys-") + (c.inNamespace ? "in" : "out");
        auto options = this->options("overflow", above + "/home");
        options.user = std::pair<uid_t, gid_t>(kUser, kUser);
        if (c.inNamespace) {
            options.arguments = {"--user", "--map-current-user", PONTIL_PROGRAM};
            options.program = "unshare";
        }
        PontilProcess program(options);
        ASSERT_NO_FATAL_FAILURE(giveTo(options.home, kUser));
        ASSERT_EQ(::chmod((folder.path() / above).c_str(), 0755), 0);
        ASSERT_EQ(::chown((folder.path() / above).c_str(), kOverflow, kOverflow), 0);
        program.start();
        if (c.inNamespace) {
            EXPECT_TRUE(test::waitUntil({&program}, [&] {
                return program.logged("Link up on TCP port");
            })) << program.transcript();
            EXPECT_FALSE(program.logged("is theirs")) << program.transcript();
        } else {
            auto status = program.waitForExit();
            EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 1)
                << program.transcript();
            EXPECT_TRUE(program.logged((folder.path() / above).string() + " is theirs"))
                << program.transcript();
            EXPECT_FALSE(fs::exists(program.certificateFile())) << program.transcript();
        }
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

// Starts the program, waits until its link is up and stops it: the index
// of its first line of this start. Use with ASSERT_NO_FATAL_FAILURE.
void startUntilLinkUp(PontilProcess& program, size_t* from) {
    *from = program.lines().size();
    program.start();
    ASSERT_TRUE(test::waitUntil({&program}, [&] {
        return program.loggedSince(*from, "Link up on TCP port");
    })) << program.transcript();
    program.stop();
}

// The user's computer (A, run as the user) beside another user's (B, whose
// settings trust A as pairing would), each in a network namespace of its
// own.
class StartFilesBesideAnotherUser : public ::testing::Test {
  protected:
    static constexpr uid_t kUser = 4243, kOther = 4244;
    void SetUp() override {
        if (!namespaces.error().empty())
            PONTIL_SKIP() << "cannot create network namespaces (root and iproute2 needed): "
                          << namespaces.error();
        if (::geteuid() != 0) PONTIL_SKIP() << "needs root to run the program as another user";
        ASSERT_EQ(::chmod(folder.path().c_str(), 0711), 0);
    }
    PontilProcess::Options options(const std::string& hostName, const std::string& home, int net) {
        PontilProcess::Options made;
        made.program = PONTIL_PROGRAM;
        made.netns = namespaces.name(net);
        made.hostName = hostName;
        made.home = folder.path() / home;
        return made;
    }
    PontilProcess::Options userOptions(const std::string& home) {
        auto made = options("A", home, 0);
        made.user = std::pair<uid_t, gid_t>(kUser, kUser);
        return made;
    }

    test::NetworkNamespaces namespaces{2};
    test::TempFolder folder;
};

// Settings another user chose: their folder in the settings' place, their
// file in the user's own folder, a dotfiles link to their folder or to one
// they may write. Each names an id of theirs and trusts B: the program reads none of
// it, so this computer keeps its certificate and key, B's link is not taken
// as paired, and the file is left as it is. The user's own settings
// trusting B, the same way, pair at once: what the rows would show.
TEST_F(StartFilesBesideAnotherUser, SettingsAnotherUserControlsAreNeverTheUsers) {
    const std::string kTheirId = "0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e";
    PontilProcess made(userOptions("template"));
    PontilProcess b(options("B", "b", 1));
    ASSERT_NO_FATAL_FAILURE(giveTo(made.options().home, kUser));
    ASSERT_NO_FATAL_FAILURE(test::makeIdentity(made, &b));
    // Read as they are: the test is neither user.
    auto idIn = [](const PontilProcess& program) -> std::optional<std::string> {
        auto settings = JSONValue::decode(test::readFile(program.settingsFile()));
        const JSONObject* object = settings ? settings->asObject() : nullptr;
        if (!object) return std::nullopt;
        auto id = object->find("deviceId");
        if (id == object->end()) return std::nullopt;
        return id->second.stringValue();
    };
    const auto aId = idIn(made), bId = idIn(b);
    ASSERT_TRUE(aId && bId);
    const std::string aDer = test::readFile(made.certificateFile());
    const std::string bDer = test::readFile(b.certificateFile());
    test::trustIn(b, *aId, aDer);
    const std::string certificate = aDer, key = test::readFile(made.keyFile());
    auto trustingB = [&](const std::string& id) {
        JSONObject trust = {
            {*bId, Defaults::dataValue(
                       std::span(reinterpret_cast<const uint8_t*>(bDer.data()), bDer.size()))}};
        return *JSONValue(
                    JSONObject{{"deviceId", id}, {std::string(DefaultsTrustStore::key), trust}})
                    .encoded();
    };
    b.start();

    enum class Kind { own, theirFolder, theirFile, linkToTheirFolder, linkToAnOpenFolder };
    const struct {
        const char* what;
        Kind kind;
    } cases[] = {
        {"the user's own settings", Kind::own},
        {"another user's folder", Kind::theirFolder},
        {"another user's file in the user's folder", Kind::theirFile},
        {"a link to another user's folder", Kind::linkToTheirFolder},
        {"a link to a folder the group may write", Kind::linkToAnOpenFolder},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto options = userOptions("home-" + std::to_string(round++));
        fs::copy(made.options().home, options.home,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        PontilProcess program(options);
        const fs::path settings = program.settingsFile(), place = settings.parent_path();
        const fs::path elsewhere = options.home / "dotfiles";
        fs::remove_all(place);
        fs::create_directories(elsewhere);
        ASSERT_NO_FATAL_FAILURE(giveTo(options.home, kUser));
        fs::path held = settings;  // where the planted file is
        uid_t owner = kOther;      // of the planted file
        switch (c.kind) {
            case Kind::own:
            case Kind::theirFile:
                fs::create_directories(place);
                ASSERT_EQ(::chmod(place.c_str(), 0700), 0);
                ASSERT_EQ(::chown(place.c_str(), kUser, kUser), 0);
                if (c.kind == Kind::own) owner = kUser;
                break;
            case Kind::theirFolder:
                fs::create_directories(place);
                ASSERT_EQ(::chmod(place.c_str(), 0755), 0);
                ASSERT_EQ(::chown(place.c_str(), kOther, kOther), 0);
                break;
            case Kind::linkToTheirFolder:
            case Kind::linkToAnOpenFolder:
                held = elsewhere / "defaults.json";
                fs::create_directory_symlink(elsewhere, place);
                ASSERT_EQ(::lchown(place.c_str(), kUser, kUser), 0);
                ASSERT_EQ(
                    ::chmod(elsewhere.c_str(), c.kind == Kind::linkToTheirFolder ? 0755 : 0775), 0);
                if (c.kind == Kind::linkToTheirFolder) {
                    ASSERT_EQ(::chown(elsewhere.c_str(), kOther, kOther), 0);
                }
                break;
        }
        const std::string planted = trustingB(c.kind == Kind::own ? *aId : kTheirId);
        test::writeFile(held, planted);
        ASSERT_EQ(::chmod(held.c_str(), 0644), 0);
        ASSERT_EQ(::chown(held.c_str(), owner, owner), 0);

        program.start();
        ASSERT_TRUE(test::waitUntil(
            {&program, &b},
            [&] {
                return program.logged(c.kind == Kind::own ? "Paired with B" : "Connected to B");
            }))
            << program.transcript() << "B:\n"
            << b.transcript();
        program.stop();
        EXPECT_TRUE(test::readFile(program.certificateFile()) == certificate)
            << "certificate replaced";
        EXPECT_TRUE(test::readFile(program.keyFile()) == key) << "key replaced";
        if (c.kind == Kind::own) continue;
        EXPECT_FALSE(program.logged("Paired with B")) << program.transcript();
        EXPECT_TRUE(program.logged("Settings: could not read")) << program.transcript();
        EXPECT_EQ(test::readFile(held), planted) << "written over";
        struct stat about {};
        ASSERT_EQ(::lstat(held.c_str(), &about), 0);
        EXPECT_EQ(about.st_uid, kOther);
    }
}

// A settings write after another user changed the way to the settings
// since the start. The user's ~/.config is open to a group the other user
// is in (as on a shared machine): they move the user's Pontil/ aside and
// put a folder of theirs there whose defaults.json links to the user's
// notes, to the user's key, or into their own folder; or, where the user's
// defaults.json is a dotfiles link through a hop in a folder of ~/.config,
// they put a folder of theirs there whose hop leads to the user's notes.
// The user's phone then unpairs, a settings write: nothing is replaced,
// nothing of the user's lands in the other user's folder, the identity
// stays, and the log says the change was not saved; with nothing changed
// the write reaches the user's own file. A hop in the other user's folder
// from the start is never read through, so nothing is written through it.
TEST_F(StartFilesBesideAnotherUser, ASettingsWriteGoesOnlyWhereTheWayIsTheUsersThen) {
    if (!test::installed("setpriv")) PONTIL_SKIP() << "setpriv is needed";
    constexpr gid_t kShared = 4245;  // the group .config is open to
    constexpr char kPhoneId[] = "benchphone0000000000000000000121";
    test::PhonePeer::Options phone;
    phone.netns = namespaces.name(1);
    phone.folder = folder.path() / "phone";
    phone.id = kPhoneId;
    PontilProcess made(userOptions("template"));
    {
        test::PhonePeer maker(phone);
        ASSERT_TRUE(maker.makeCertificate());
        ASSERT_NO_FATAL_FAILURE(giveTo(made.options().home, kUser));
        ASSERT_NO_FATAL_FAILURE(test::makeIdentity(made));
        // Seeded by the test as root, into folders of its own for the while.
        ASSERT_NO_FATAL_FAILURE(giveTo(made.options().home, 0));
        test::trustIn(made, kPhoneId, test::readFile(maker.certificateFile()));
        phone.trusted.push_back(made.certificateFile());
    }
    ASSERT_NE(test::readFile(made.settingsFile()).find(kPhoneId), std::string::npos);
    const std::string certificate = test::readFile(made.certificateFile());
    const std::string key = test::readFile(made.keyFile());
    ASSERT_FALSE(key.empty());
    // As the other user does it: their own id, the shared group only.
    auto asOther = [&](const std::string& line) {
        ChildProcess child({"setpriv", "--reuid=" + std::to_string(kOther),
                            "--regid=" + std::to_string(kOther),
                            "--groups=" + std::to_string(kShared), "sh", "-c", line});
        auto status = child.waitForExit();
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << line << "\n"
            << child.transcript();
    };
    auto quoted = [](const fs::path& path) { return "'" + path.string() + "'"; };
    // Everything under `root` that is the user's.
    auto usersIn = [](const fs::path& root) {
        std::vector<std::string> found;
        std::error_code error;
        for (auto at = fs::recursive_directory_iterator(root, error);
             !error && at != fs::recursive_directory_iterator(); at.increment(error)) {
            struct stat about {};
            if (::lstat(at->path().c_str(), &about) == 0 && about.st_uid == kUser)
                found.push_back(at->path().string());
        }
        return found;
    };

    enum class Kind { control, notes, key, theirFolder, swappedHop, theirHop };
    const struct {
        const char* what;
        Kind kind;
    } cases[] = {
        {"nothing changed", Kind::control},
        {"a link to the user's notes", Kind::notes},
        {"a link to the user's key", Kind::key},
        {"a link into the other user's folder", Kind::theirFolder},
        {"the hop of a dotfiles link now theirs, leading to the notes", Kind::swappedHop},
        {"a dotfiles hop in their folder, pointed at the notes", Kind::theirHop},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto options = userOptions("write-" + std::to_string(round++));
        fs::copy(made.options().home, options.home,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        PontilProcess program(options);
        const fs::path settings = program.settingsFile(), place = settings.parent_path();
        const fs::path config = place.parent_path();
        const fs::path notes = options.home / "notes.txt";
        const fs::path dotfiles = options.home / "dot" / "defaults.json";
        const fs::path theirs = folder.path() / ("theirs-" + std::to_string(round));
        // What the other user replaces, and what the write would then replace.
        fs::path swapped = place, target = settings;
        test::writeFile(notes, "the user's notes\n");
        ASSERT_EQ(::chmod(notes.c_str(), 0644), 0);
        fs::create_directories(theirs);
        switch (c.kind) {
            case Kind::control:
                break;
            case Kind::notes:
                target = notes;
                break;
            case Kind::key:
                target = program.keyFile();
                break;
            case Kind::theirFolder:
                target = theirs / "settings.json";
                break;
            case Kind::swappedHop:
                swapped = config / "dot";
                fs::create_directories(swapped);
                fs::create_directories(dotfiles.parent_path());
                fs::rename(settings, dotfiles);
                fs::create_symlink(dotfiles, swapped / "hop");
                fs::create_symlink(swapped / "hop", settings);
                target = notes;
                break;
            case Kind::theirHop:
                fs::create_directories(dotfiles.parent_path());
                fs::rename(settings, dotfiles);
                fs::create_symlink(theirs / "hop", settings);
                target = notes;
                break;
        }
        ASSERT_NO_FATAL_FAILURE(giveTo(options.home, kUser));
        ASSERT_EQ(::chown(theirs.c_str(), kOther, kOther), 0);
        ASSERT_EQ(::chmod(theirs.c_str(), c.kind == Kind::theirHop ? 0755 : 0777), 0);
        if (c.kind == Kind::theirHop) {
            ASSERT_NO_FATAL_FAILURE(
                asOther("ln -s " + quoted(dotfiles) + " " + quoted(theirs / "hop")));
        } else if (c.kind != Kind::control) {
            ASSERT_EQ(::chown(config.c_str(), kUser, kShared), 0);
            ASSERT_EQ(::chmod(config.c_str(), 0775), 0);
        }
        const bool existed = fs::exists(target);
        const std::string before = existed ? test::readFile(target) : "";

        program.start();
        ASSERT_TRUE(test::waitUntil({&program}, [&] {
            return program.logged("Link up on TCP port");
        })) << program.transcript();
        if (c.kind == Kind::theirHop) {
            // Never read through, so never written through: the change the
            // other user makes next has nothing to take.
            EXPECT_TRUE(program.logged("Settings: could not read")) << program.transcript();
            ASSERT_NO_FATAL_FAILURE(
                asOther("ln -sfn " + quoted(notes) + " " + quoted(theirs / "hop")));
        } else {
            test::PhonePeer peer(phone, {&program});
            ASSERT_TRUE(peer.start()) << peer.transcript();
            bool paired = false;
            for (int attempt = 0; attempt < 9 && !paired; ++attempt) {
                ASSERT_TRUE(peer.command("announce"));
                paired = peer.waitUntil([&] { return program.logged("Paired with Bench Phone"); },
                                        std::chrono::seconds(10));
            }
            ASSERT_TRUE(paired) << program.transcript() << peer.transcript();
            // The other user changes the way; then the phone unpairs.
            const fs::path moved = swapped.string() + ".moved";
            if (c.kind == Kind::swappedHop) {
                ASSERT_NO_FATAL_FAILURE(asOther("mv " + quoted(swapped) + " " + quoted(moved) +
                                                " && mkdir -m 755 " + quoted(swapped) +
                                                " && ln -s " + quoted(notes) + " " +
                                                quoted(swapped / "hop")));
            } else if (c.kind != Kind::control) {
                ASSERT_NO_FATAL_FAILURE(asOther(
                    "mv " + quoted(swapped) + " " + quoted(moved) + " && mkdir -m 755 " +
                    quoted(swapped) + " && ln -s " + quoted(target) + " " + quoted(settings)));
            }
            ASSERT_TRUE(peer.command("unpair"));
            const bool saved = c.kind == Kind::control;
            const fs::path users = c.kind == Kind::control || c.kind == Kind::swappedHop
                                       ? (saved ? settings : dotfiles)
                                       : moved / "defaults.json";
            EXPECT_TRUE(peer.waitUntil([&] {
                return saved ? test::readFile(users).find(kPhoneId) == std::string::npos
                             : program.logged("changes last only until Pontil quits");
            })) << program.transcript();
            EXPECT_EQ(test::readFile(users).find(kPhoneId) == std::string::npos, saved)
                << "the user's own settings";
            if (!saved) {
                EXPECT_EQ(usersIn(swapped), std::vector<std::string>{});
            }
        }
        program.stop();
        if (c.kind != Kind::control) {
            EXPECT_EQ(fs::exists(target), existed);
            EXPECT_TRUE(test::readFile(target) == before) << "written over: " << target;
            EXPECT_FALSE(fs::exists(fs::path(target.string() + ".corrupt")));
            EXPECT_EQ(usersIn(theirs), std::vector<std::string>{});
        }
        EXPECT_TRUE(test::readFile(program.certificateFile()) == certificate) << "certificate";
        EXPECT_TRUE(test::readFile(program.keyFile()) == key) << "key replaced";
    }
}

// A cache folder another user put in place of the user's (from a folder
// above that they may write, or their own folder there from the start):
// nothing of the user's is made in it, start after start; the program
// still comes up.
TEST_F(StartFilesBesideAnotherUser, AnotherUsersCacheFolderGetsNothingOfTheUsers) {
    const auto options = userOptions("home");
    PontilProcess program(options);
    const fs::path cache = options.home / ".cache/Pontil";
    fs::create_directories(cache);
    ASSERT_NO_FATAL_FAILURE(giveTo(options.home, kUser));
    // Open to the user, so only the program's own check keeps it out.
    ASSERT_EQ(::chmod(cache.c_str(), 0777), 0);
    ASSERT_EQ(::chown(cache.c_str(), kOther, kOther), 0);
    for (int start = 0; start < 2; ++start) {
        size_t from = 0;
        ASSERT_NO_FATAL_FAILURE(startUntilLinkUp(program, &from));
        EXPECT_TRUE(fs::is_empty(cache)) << program.transcript();
    }
    EXPECT_TRUE(program.logged(cache.string())) << program.transcript();
}

// What under `root` belongs to `uid`, links and all.
std::vector<fs::path> ownedBy(const fs::path& root, uid_t uid) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::recursive_directory_iterator at(root, error), end; !error && at != end;
         at.increment(error)) {
        struct stat about {};
        if (::lstat(at->path().c_str(), &about) == 0 && about.st_uid == uid)
            found.push_back(at->path());
    }
    return found;
}

// The cache folder in a folder another user owns and anyone may write in,
// so it cannot serve: the runtime folder there too, so the notification
// store would fall back to the cache; and TMPDIR a stale path, or that
// user's open folder; or the cache folder exchanged while the program
// starts. The program comes up each time, keeps no cache, and nothing of
// the user's is made in the other user's folders.
TEST_F(StartFilesBesideAnotherUser, ACacheFolderThatCannotServeIsNoneAndTheStartRuns) {
    enum class Tmp { stale, theirs };
    const struct {
        const char* what;
        Tmp tmp;
        bool exchanged;
    } cases[] = {
        {"TMPDIR a stale path", Tmp::stale, false},
        {"TMPDIR another user's open folder", Tmp::theirs, false},
        {"the cache folder exchanged during the starts", Tmp::stale, true},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "cache-" + std::to_string(round++);
        auto options = userOptions(name + "/home");
        const fs::path shared = folder.path() / name / "shared";
        const fs::path tmp = folder.path() / name / "tmp";
        for (const auto& theirs : {shared, shared / "cache", tmp}) {
            fs::create_directories(theirs);
            ASSERT_EQ(::chmod(theirs.c_str(), 0777), 0);
            ASSERT_EQ(::chown(theirs.c_str(), kOther, kOther), 0);
        }
        options.environment.push_back("XDG_CACHE_HOME=" + (shared / "cache").string());
        options.environment.push_back("XDG_RUNTIME_DIR=" + shared.string());
        options.environment.push_back(
            "TMPDIR=" +
            (c.tmp == Tmp::stale ? folder.path() / name / "no-such-folder" : tmp).string());
        PontilProcess program(options);
        ASSERT_NO_FATAL_FAILURE(giveTo(options.home, kUser));
        std::optional<ChildProcess> exchanging;
        if (c.exchanged) {
            exchanging.emplace(std::vector<std::string>{
                "setpriv", "--reuid=" + std::to_string(kOther), "--regid=" + std::to_string(kOther),
                "--clear-groups", "sh", "-c",
                "cd \"$0\" && echo going && while :; do mv cache aside; mkdir -m 777 cache; "
                "rm -rf aside; done 2>/dev/null",
                shared.string()});
            ASSERT_EQ(exchanging->readLine(std::chrono::seconds(30)), "going")
                << exchanging->transcript();
        }
        size_t from = 0;
        for (int start = 0; start < (c.exchanged ? 3 : 1); ++start)
            ASSERT_NO_FATAL_FAILURE(startUntilLinkUp(program, &from));
        exchanging.reset();
        EXPECT_TRUE(program.logged("this run keeps no cache")) << program.transcript();
        // What the program keeps there would be in a "Pontil" folder, a
        // notification store or a private folder of its own; the libraries
        // it draws with (fonts, shaders, Qt's runtime folder) follow the
        // same variables by their own rules.
        auto ours = [](const fs::path& made) {
            for (const auto& part : made)
                if (part == "Pontil" || part == "notifications.db" ||
                    part.string().rfind("pontil-cache", 0) == 0)
                    return true;
            return false;
        };
        for (const auto& theirs : {shared, tmp})
            for (const auto& made : ownedBy(theirs, kUser))
                if (ours(made.lexically_relative(theirs))) ADD_FAILURE() << made;
    }
}

// Started in a user namespace that maps no id (`unshare -U` with no map
// written), where every owner reads as the overflow id and the user can be
// told from no one: with the settings a link to another user's folder that
// trusts their own phone, nothing is read as the user's. The start ends
// saying why; their folder and the user's identity are left as they are.
TEST_F(StartFilesBesideAnotherUser, InAUserNamespaceThatMapsNoIdNothingIsTrusted) {
    PontilProcess made(userOptions("unmapped"));
    ASSERT_NO_FATAL_FAILURE(giveTo(made.options().home, kUser));
    ASSERT_NO_FATAL_FAILURE(test::makeIdentity(made));
    auto options = made.options();
    options.program = "unshare";
    options.arguments = {"--user", PONTIL_PROGRAM};
    PontilProcess program(options);
    const std::string certificate = test::readFile(program.certificateFile());
    const std::string key = test::readFile(program.keyFile());
    const fs::path place = program.settingsFile().parent_path();
    const fs::path theirs = folder.path() / "theirs";
    fs::create_directories(theirs);
    const std::string planted =
        R"({"deviceId":"0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e0e","trustedCertificates":{}})";
    test::writeFile(theirs / "defaults.json", planted);
    ASSERT_NO_FATAL_FAILURE(giveTo(theirs, kOther));
    ASSERT_EQ(::chmod(theirs.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((theirs / "defaults.json").c_str(), 0644), 0);
    fs::remove_all(place);
    fs::create_directory_symlink(theirs, place);
    ASSERT_EQ(::lchown(place.c_str(), kUser, kUser), 0);

    program.start();
    auto status = program.waitForExit();
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << program.transcript();
    EXPECT_TRUE(program.logged("maps no user id")) << program.transcript();
    EXPECT_FALSE(program.logged("Link up")) << program.transcript();
    EXPECT_EQ(test::readFile(theirs / "defaults.json"), planted);
    EXPECT_TRUE(ownedBy(theirs, kUser).empty());
    EXPECT_TRUE(test::readFile(program.certificateFile()) == certificate) << "replaced";
    EXPECT_TRUE(test::readFile(program.keyFile()) == key) << "replaced";
}

// Settings that cannot be read (a link to a folder the group may write) on
// a computer with no identity yet: the identity is made once in the data
// folder, and every later start reads its id back from the certificate,
// however the settings stay.
TEST_F(StartFilesBesideAnotherUser, RefusedSettingsOnANewComputerMakeOneIdentity) {
    const auto options = userOptions("fresh");
    PontilProcess program(options);
    const fs::path place = program.settingsFile().parent_path();
    const fs::path open = options.home / "dotfiles";
    fs::create_directories(open);
    fs::create_directories(place.parent_path());
    fs::create_directory_symlink(open, place);
    ASSERT_NO_FATAL_FAILURE(giveTo(options.home, kUser));
    ASSERT_EQ(::chmod(open.c_str(), 0775), 0);
    std::set<std::string> ids;
    for (int start = 0; start < 3; ++start) {
        size_t from = 0;
        ASSERT_NO_FATAL_FAILURE(startUntilLinkUp(program, &from));
        EXPECT_TRUE(program.loggedSince(from, "Settings: could not read")) << program.transcript();
        const std::string der = test::readFile(program.certificateFile());
        ASSERT_FALSE(der.empty()) << "no certificate written\n" << program.transcript();
        auto named = DeviceCertificate::commonName(
            std::span(reinterpret_cast<const uint8_t*>(der.data()), der.size()));
        ASSERT_TRUE(named);
        ids.insert(*named);
    }
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_TRUE(fs::is_empty(open)) << "the refused folder is written";
}

}  // namespace
}  // namespace pontil

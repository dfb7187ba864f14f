#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "Pontil/platform/linux/InstanceLock.h"
#include "tests/kit/LinkTestSupport.h"
#include "tests/support/ChildReport.h"
#include "tests/support/Needs.h"
#include "tests/support/TestFiles.h"
#include "tests/support/X11Session.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;

// One holder at a time, told by its process id; the file and its folder are
// made on first use.
TEST(InstanceLock, OneHolderAtATimeAndALaterOneLearnsWho) {
    test::TempFolder folder;
    const auto file = InstanceLock::fileIn(folder.path() / "data/Pontil");
    auto first = InstanceLock::take(file);
    ASSERT_TRUE(first);
    EXPECT_EQ(test::readFile(file), std::to_string(::getpid()) + "\n");

    InstanceLock::Refusal refusal;
    EXPECT_FALSE(InstanceLock::take(file, &refusal));
    EXPECT_TRUE(refusal.held) << refusal.message;
    EXPECT_EQ(refusal.holder, ::getpid());
    // The holder is the process the system names, never one the file says.
    test::writeFile(file, "1\n");
    InstanceLock::Refusal again;
    EXPECT_FALSE(InstanceLock::take(file, &again));
    EXPECT_EQ(again.holder, ::getpid());

    first.reset();
    EXPECT_TRUE(InstanceLock::take(file)) << "released with its holder";
}

// Several folders are locked together or not at all; a file named twice is
// locked once.
TEST(InstanceLock, EveryFolderOrNone) {
    test::TempFolder folder;
    const auto one = InstanceLock::fileIn(folder.path() / "one");
    const auto two = InstanceLock::fileIn(folder.path() / "two");
    auto both = InstanceLock::take({one, two, folder.path() / "one/../one/pontil.lock"});
    ASSERT_TRUE(both);
    EXPECT_FALSE(InstanceLock::take(one));
    EXPECT_FALSE(InstanceLock::take(two));
    both.reset();
    auto onlyTwo = InstanceLock::take(two);
    ASSERT_TRUE(onlyTwo);
    InstanceLock::Refusal refusal;
    EXPECT_FALSE(InstanceLock::take({one, two}, &refusal));
    EXPECT_TRUE(refusal.held);
    EXPECT_TRUE(InstanceLock::take(one)) << "not left held by the refused attempt";
}

// A lock file another user could read (a restore leaves it 0644 in a
// folder anyone may enter), held open and locked by that user, who also
// holds a lock on the folder through a descriptor opened while it was open
// to them: no holder of the user's, so the program, waiting on neither,
// takes a new private file in its place, and from then on no other user
// reaches it.
TEST(InstanceLock, AnotherUsersHoldKeepsNoProgramOfTheUsersFromStarting) {
    if (::geteuid() != 0) PONTIL_SKIP() << "not root, so no other user to play";
    if (!test::installed("setpriv") || !test::installed("flock"))
        PONTIL_SKIP() << "setpriv and flock are needed";
    test::TempFolder folder;
    fs::permissions(folder.path(), fs::perms(0755));
    const auto data = folder.path() / "Pontil";
    fs::create_directories(data);
    fs::permissions(data, fs::perms(0755));
    const auto file = InstanceLock::fileIn(data);
    test::writeFile(file, "1\n");
    fs::permissions(file, fs::perms(0644));
    test::ChildProcess other({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                              "flock", "-n", "-o", data.string(), "flock", "-n", "-o",
                              file.string(), "-c", "echo held; sleep 60"});
    ASSERT_EQ(other.readLine(std::chrono::seconds(30)), "held") << other.transcript();

    // In a child, so a take that waits fails the test rather than hangs it.
    const std::string said = test::reportFromChild([&] {
        InstanceLock::Refusal refusal;
        auto lock = InstanceLock::take(file, &refusal);
        return lock ? std::to_string(::getpid()) + "\n" + test::readFile(file) : refusal.message;
    });
    const auto lines = said.find('\n');
    ASSERT_NE(lines, std::string::npos) << said;
    EXPECT_EQ(said.substr(lines + 1), said.substr(0, lines + 1)) << "the taker's id is written";
    struct stat about {};
    ASSERT_EQ(::stat(file.c_str(), &about), 0);
    EXPECT_EQ(about.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(data.c_str(), &about), 0);
    EXPECT_EQ(about.st_mode & 0777, 0700u);
}

// A lock file an older version left open to others (0644), held by a
// program of the user's that named itself there, or whose id was written
// over since (the user's own edit): that program runs, so the start is
// refused, naming it, and the file is left to it.
TEST(InstanceLock, AnOldFileHeldByAProgramOfTheUsersIsLeftToIt) {
    if (!test::installed("flock")) PONTIL_SKIP() << "flock is needed";
    const struct {
        const char* what;
        const char* written;  // what the holder leaves in the file
    } cases[] = {
        {"named there", "$PPID"},
        {"another id there", "1"},
        {"nothing there", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        const auto file = InstanceLock::fileIn(folder.path());
        test::writeFile(file, "");
        fs::permissions(file, fs::perms(0644));
        test::ChildProcess older(
            {"flock", "-n", "-o", file.string(), "sh", "-c",
             std::string("echo ") + c.written + " >\"$0\"; echo held; sleep 60", file.string()});
        ASSERT_EQ(older.readLine(std::chrono::seconds(30)), "held") << older.transcript();
        const std::string left = test::readFile(file);
        InstanceLock::Refusal refusal;
        EXPECT_FALSE(InstanceLock::take(file, &refusal));
        EXPECT_TRUE(refusal.held) << refusal.message;
        EXPECT_EQ(refusal.holder, older.pid());
        struct stat about {};
        ASSERT_EQ(::stat(file.c_str(), &about), 0);
        EXPECT_EQ(about.st_mode & 0777, 0644u) << "left to it";
        EXPECT_EQ(test::readFile(file), left) << "left to it";
    }
}

// A lock file of the user's left read-only (a restore may do that) or with
// no access at all (mode 000) is taken when no program of the user's holds
// it, and refused, naming the holder, when one does. Played by a user other
// than root, whom no file mode stops.
TEST(InstanceLock, AnUnreadableFileIsTakenOnlyWhenNoProgramOfTheUsersHoldsIt) {
    if (::geteuid() != 0) PONTIL_SKIP() << "not root, so no unprivileged user to play";
    for (const mode_t mode : {0444, 0000})
        for (const bool held : {false, true}) {
            SCOPED_TRACE(std::string(mode ? "read-only" : "mode 000") +
                         (held ? ", held" : ", not held"));
            test::TempFolder folder;
            fs::permissions(folder.path(), fs::perms(0755));
            const auto data = folder.path() / "Pontil";
            fs::create_directories(data);
            const auto file = InstanceLock::fileIn(data);
            test::writeFile(file, "1\n");
            ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
            const std::string said = test::reportFromChild([&] {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    return std::string("no user to play");
                std::unique_ptr<InstanceLock> first;
                if (held && !(first = InstanceLock::take(file)))
                    return std::string("not taken first");
                if (::chmod(file.c_str(), mode) != 0) return std::string("mode not set");
                InstanceLock::Refusal refusal;
                auto lock = InstanceLock::take(file, &refusal);
                if (lock) return std::string("taken");
                const bool byThis = refusal.holder == ::getpid();
                return std::string(refusal.held && byThis ? "held by the first" : refusal.message);
            });
            EXPECT_EQ(said, held ? "held by the first" : "taken");
            // The taker's id, in a private file.
            if (!held) {
                EXPECT_NE(test::readFile(file), "1\n");
                EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
            }
        }
}

// A folder on the way to the data folder that another user may change (one
// anyone may write in without the sticky bit, or another user's) could put
// another folder in its place after it was checked: no lock is taken there,
// and the caller learns why. The sticky bit, as on /tmp, keeps others from
// renaming what is not theirs.
TEST(InstanceLock, AFolderOnTheWayThatAnotherUserMayChangeIsRefused) {
    if (::geteuid() != 0) PONTIL_SKIP() << "not root, so no other user to play";
    const struct {
        const char* what;
        mode_t mode;
        uid_t owner;
        bool taken;
    } cases[] = {
        {"open to anyone", 0777, 0, false},
        {"open to anyone, sticky", 01777, 0, true},
        {"another user's", 0755, 65534, false},
        {"the user's", 0755, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        const auto above = folder.path() / "above";
        fs::create_directories(above);
        ASSERT_EQ(::chmod(above.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(above.c_str(), c.owner, c.owner), 0);
        // Through a link of the user's too: the folder's real way is looked at.
        fs::create_directory_symlink(above, folder.path() / "link");
        for (const auto& data : {above / "share/Pontil", folder.path() / "link/share/Pontil"}) {
            SCOPED_TRACE(data.string());
            InstanceLock::Refusal refusal;
            auto lock = InstanceLock::take(InstanceLock::fileIn(data), &refusal);
            EXPECT_EQ(bool(lock), c.taken) << refusal.message;
            EXPECT_FALSE(refusal.held);
            if (!c.taken) {
                EXPECT_TRUE(refusal.message.find(above.string()) != std::string::npos)
                    << refusal.message;
            }
        }
    }
}

// A data folder that is a link the user made (a dotfiles setup) serves when
// it leads to a folder of the user's that no other user may write; a link
// to a folder others may write, or to another user's, is refused, saying so, and its folder is
// left as it was. What was checked is what the program writes in from then
// on: another folder put in the link's place later is never written to.
TEST(InstanceLock, ADataFolderThatIsALinkServesOnlyWhenItLeadsToAFolderOfTheUsersOwn) {
    const struct {
        const char* what;
        mode_t mode;
        uid_t owner;
        bool taken;
        const char* said;
    } cases[] = {
        {"private, the user's", 0700, ::geteuid(), true, ""},
        {"the user's, others may enter (a checkout)", 0755, ::geteuid(), true, ""},
        {"others may write", 0775, ::geteuid(), false, "link"},
        {"another user's", 0700, 65534, false, "link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.owner != ::geteuid() && ::geteuid() != 0) continue;  // no other user to play
        test::TempFolder folder;
        const auto real = folder.path() / "real";
        fs::create_directories(real);
        ASSERT_EQ(::chmod(real.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(real.c_str(), c.owner, c.owner), 0);
        const auto data = folder.path() / "Pontil";
        fs::create_directory_symlink(real, data);
        InstanceLock::Refusal refusal;
        auto lock = InstanceLock::take(InstanceLock::fileIn(data), &refusal);
        EXPECT_EQ(bool(lock), c.taken) << refusal.message;
        EXPECT_FALSE(refusal.held);
        EXPECT_NE(refusal.message.find(c.said), std::string::npos) << refusal.message;
        if (!c.taken) {
            EXPECT_NE(refusal.message.find(data.string()), std::string::npos) << refusal.message;
        }
        EXPECT_EQ(fs::status(real).permissions(), fs::perms(c.mode)) << "the target is left";
        if (!lock) {
            EXPECT_TRUE(fs::is_empty(real));
            continue;
        }
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(real / "pontil.lock")));
        EXPECT_FALSE(InstanceLock::take(InstanceLock::fileIn(data))) << "a second one is refused";
        // Another folder takes the link's place: what is written through
        // the lock's folder still lands in the one that was checked.
        const auto swapped = folder.path() / "swapped";
        fs::create_directories(swapped);
        fs::remove(data);
        fs::create_directory_symlink(swapped, data);
        test::writeFile(lock->folder() / "device.key", "key");
        EXPECT_EQ(test::readFile(real / "device.key"), "key");
        EXPECT_TRUE(fs::is_empty(swapped));
    }
}

// What stands where the lock goes: a link (to a file or to nothing), a FIFO
// or a file of another user's can only misdirect or withhold the lock, so a
// private file of the user's takes its place and the link's file stays as
// it was; a folder there, or a folder that cannot be made, is no lock and no
// holder, and the caller learns why.
TEST(InstanceLock, WhatCannotServeAsTheLockIsReplacedOrRefused) {
    test::TempFolder folder;
    const auto elsewhere = folder.path() / "elsewhere";
    test::writeFile(elsewhere, "kept");
    const struct {
        const char* what;
        std::function<void(const fs::path&)> plant;
        bool taken;
        const char* said;
    } cases[] = {
        {"a link to a file", [&](const fs::path& f) { fs::create_symlink(elsewhere, f); }, true,
         ""},
        {"a link to nothing",
         [&](const fs::path& f) { fs::create_symlink(folder.path() / "nothing", f); }, true, ""},
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, true, ""},
        // Only the user can make it: a file the user keeps, under a second name.
        {"a hard link to a file",
         [&](const fs::path& f) {
             fs::permissions(elsewhere, fs::perms(0600));
             fs::create_hard_link(elsewhere, f);
         },
         true, ""},
        {"a file of another user's",
         [](const fs::path& f) {
             test::writeFile(f, "1\n");
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
             }
         },
         true, ""},
        {"a folder", [](const fs::path& f) { fs::create_directories(f); }, false, "is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto data = folder.path() / c.what;
        fs::create_directories(data);
        fs::permissions(data, fs::perms::owner_all);  // a data folder as the program makes it
        const auto file = InstanceLock::fileIn(data);
        ASSERT_NO_FATAL_FAILURE(c.plant(file));
        InstanceLock::Refusal refusal;
        auto lock = InstanceLock::take(file, &refusal);
        EXPECT_EQ(bool(lock), c.taken) << refusal.message;
        EXPECT_FALSE(refusal.held);
        EXPECT_NE(refusal.message.find(c.said), std::string::npos) << refusal.message;
        if (c.taken) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
            EXPECT_FALSE(InstanceLock::take(file)) << "a second one is refused";
        }
    }
    EXPECT_EQ(test::readFile(elsewhere), "kept");
    EXPECT_FALSE(fs::exists(folder.path() / "nothing"));
}

// A folder that cannot be made is no other holder.
TEST(InstanceLock, AFolderThatCannotBeMadeIsNotHeld) {
    test::TempFolder folder;
    test::writeFile(folder.path() / "data", "a file where the folder goes");
    InstanceLock::Refusal refusal;
    EXPECT_FALSE(InstanceLock::take(InstanceLock::fileIn(folder.path() / "data/Pontil"), &refusal));
    EXPECT_FALSE(refusal.held);
    EXPECT_FALSE(refusal.message.empty());
}

// A program the holder starts does not keep the lock once the holder is gone.
TEST(InstanceLock, AProgramTheHolderStartedDoesNotHoldIt) {
    test::TempFolder folder;
    const auto file = InstanceLock::fileIn(folder.path());
    auto lock = InstanceLock::take(file);
    ASSERT_TRUE(lock);
    test::ChildProcess child({"sleep", "60"});
    ASSERT_GT(child.pid(), 0);
    // The spawn returns once the child runs the new program, a moment before
    // its kernel has closed what it was not to inherit: wait for that, so a
    // copy still on its way out is not taken for a holder.
    auto inherited = [&] {
        std::error_code error;
        for (const auto& fd :
             fs::directory_iterator("/proc/" + std::to_string(child.pid()) + "/fd", error))
            if (fs::read_symlink(fd.path(), error) == file) return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (inherited() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(inherited()) << "the child kept the lock's descriptor";
    lock.reset();
    InstanceLock::Refusal refusal;
    EXPECT_TRUE(InstanceLock::take(file, &refusal)) << refusal.message;
}

}  // namespace
}  // namespace pontil

// The session bus's notification observer against python3-dbusmock's
// notification server on a private bus, with notify-send and gdbus posting
// from processes of their own; the database it keeps is read back with the
// share's own reader.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <thread>

#include "Pontil/comms/NotificationCenterStore.h"
#include "Pontil/platform/linux/BusNotificationObserver.h"
#include "tests/support/ChildReport.h"
#include "tests/support/Needs.h"
#include "tests/support/NotificationServer.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestFiles.h"
#include "tests/support/X11Session.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Record = NotificationCenterStore::Record;

std::pair<int, std::string> run(const std::vector<std::string>& argv) {
    test::ChildProcess child(argv);
    auto status = child.waitForExit();
    return {status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, child.transcript()};
}

template <typename Check>
bool eventually(Check check, std::chrono::seconds limit = 60s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class NotificationObserverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null") != 0)
            PONTIL_SKIP() << "python3-dbusmock is not installed";
        if (std::system("command -v notify-send >/dev/null") != 0)
            PONTIL_SKIP() << "notify-send (libnotify-bin) is not installed";
        fs::create_directories(folder.path() / "bus");
        bus = std::make_unique<test::SessionBus>(folder.path() / "bus");
        ASSERT_FALSE(bus->address().empty()) << bus->transcript();
        server = std::make_unique<test::MockedNotificationServer>(*bus);
        ASSERT_TRUE(server->answers()) << server->transcript();
    }

    fs::path database() const { return folder.path() / "run/Pontil/notifications.db"; }
    std::optional<std::vector<Record>> rows() const {
        return NotificationCenterStore(database()).read(100);
    }
    std::pair<int, std::string> call(const std::string& method,
                                     const std::vector<std::string>& args) {
        return server->notifications(method, args);
    }
    std::unique_ptr<BusNotificationObserver> watching() {
        auto observer = std::make_unique<BusNotificationObserver>(database(), bus->address());
        observer->watch();
        EXPECT_TRUE(eventually([&] { return observer->watching(); }));
        return observer;
    }
    // The notification's id in a Notify reply, "(uint32 7,)".
    static std::string idOf(const std::string& reply) {
        auto at = reply.find("uint32 ");
        if (at == std::string::npos) return {};
        at += 7;
        return reply.substr(at, reply.find(',', at) - at);
    }
    // The server says the notification closed for `reason`.
    std::pair<int, std::string> closed(const std::string& id, uint32_t reason) {
        return server->emit("NotificationClosed", "uu",
                            "[<uint32 " + id + ">, <uint32 " + std::to_string(reason) + ">]");
    }
    // Waits until the rows' titles are `titles`, newest first.
    bool rowsAre(const std::vector<std::string>& titles) {
        return eventually([&] {
            auto now = rows();
            std::vector<std::string> seen;
            if (now)
                for (const auto& r : *now) seen.push_back(r.title);
            return now && seen == titles;
        });
    }

    test::TempFolder folder;
    std::unique_ptr<test::SessionBus> bus;
    std::unique_ptr<test::MockedNotificationServer> server;
};

TEST_F(NotificationObserverTest, ANotifySendBecomesARow) {
    auto observer = watching();
    ASSERT_TRUE(rowsAre({}));
    const auto before = std::chrono::system_clock::now();
    auto [code, out] =
        run({"env", bus->setting(), "notify-send", "-a", "Calculator", "-h",
             "string:desktop-entry:org.example.Calc", "Result", "<b>42</b> &amp; <i>more</i>"});
    ASSERT_EQ(code, 0) << out;
    // Without the hint, the app's name stands for it.
    std::tie(code, out) = run({"env", bus->setting(), "notify-send", "-a", "Mailer", "Mail", "x"});
    ASSERT_EQ(code, 0) << out;
    ASSERT_TRUE(rowsAre({"Mail", "Result"})) << server->transcript();
    auto records = *rows();
    EXPECT_EQ(records[1].bundleId, "org.example.Calc");
    EXPECT_EQ(records[1].body, "42 & more");
    EXPECT_EQ(records[1].subtitle, "");
    EXPECT_GE(records[1].delivered, before - 1s);
    EXPECT_LE(records[1].delivered, std::chrono::system_clock::now() + 1s);
    EXPECT_EQ(records[0].bundleId, "Mailer");
    EXPECT_GT(records[0].id, records[1].id);

    struct stat info {};
    ASSERT_EQ(::stat(database().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(database().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(NotificationObserverTest, AReplacementIsANewRowAndAClosedOneGoes) {
    auto observer = watching();
    auto [code, out] = call("Notify", {"app", "0", "", "First", "one", "[]", "{}", "0"});
    ASSERT_EQ(code, 0) << out;
    ASSERT_TRUE(rowsAre({"First"}));
    const auto firstId = rows()->at(0).id;
    const std::string serverId = idOf(out);
    std::tie(code, out) = call("Notify", {"app", serverId, "", "Second", "two", "[]", "{}", "0"});
    ASSERT_EQ(code, 0) << out;
    ASSERT_TRUE(rowsAre({"Second"}));
    EXPECT_NE(rows()->at(0).id, firstId);

    std::tie(code, out) = call("Notify", {"other", "0", "", "Third", "three", "[]", "{}", "0"});
    ASSERT_TRUE(rowsAre({"Third", "Second"}));
    // Closed by its program, as a desktop's server reports it.
    std::tie(code, out) = closed(serverId, 3);
    ASSERT_EQ(code, 0) << out;
    EXPECT_TRUE(rowsAre({"Third"}));
}

// A row goes only when its notification leaves the desktop's list: an
// expired bubble's notification is still there.
TEST_F(NotificationObserverTest, ARowGoesWhenItsNotificationLeavesTheListNotWhenItsBubbleExpires) {
    auto observer = watching();
    const struct {
        const char* what;
        uint32_t reason;
        bool kept;
    } cases[] = {
        {"expired", 1, true},
        {"dismissed", 2, false},
        {"closed by its program", 3, false},
        {"undefined", 4, false},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto [code, out] = call("Notify", {"app", "0", "", c.what, "", "[]", "{}", "0"});
        ASSERT_EQ(code, 0) << out;
        ASSERT_EQ(closed(idOf(out), c.reason).first, 0);
        if (c.kept) expected.insert(expected.begin(), c.what);
        // Messages are taken in order: once this one is in, the close was seen.
        const std::string after = std::string("after ") + c.what;
        ASSERT_EQ(call("Notify", {"app", "0", "", after, "", "[]", "{}", "0"}).first, 0);
        expected.insert(expected.begin(), after);
        EXPECT_TRUE(rowsAre(expected)) << server->transcript();
    }
}

// The desktop gives a replacement a new id once the old one's bubble has
// expired (it is no longer shown): the replacement still takes its place.
TEST_F(NotificationObserverTest, AReplacementOfAnExpiredOneTakesItsPlace) {
    auto observer = watching();
    auto [code, out] = call("Notify", {"app", "0", "", "First", "", "[]", "{}", "0"});
    ASSERT_EQ(code, 0) << out;
    const std::string firstId = idOf(out);
    ASSERT_EQ(closed(firstId, 1).first, 0);
    auto newIds =
        server->mock("AddMethod", {"org.freedesktop.Notifications", "Notify", "susssasa{sv}i", "u",
                                   "ret = self.next_id\nself.next_id += 1"});
    ASSERT_EQ(newIds.first, 0) << newIds.second;
    std::tie(code, out) = call("Notify", {"app", firstId, "", "Second", "", "[]", "{}", "0"});
    ASSERT_EQ(code, 0) << out;
    ASSERT_NE(idOf(out), firstId);
    EXPECT_TRUE(rowsAre({"Second"}));
}

// Expired ones stay, so the table is held to its cap: the oldest go.
TEST_F(NotificationObserverTest, BeyondTheCapTheOldestRowsGo) {
    auto observer = watching();
    const int64_t posted = BusNotificationObserver::kMaxRows + 5;
    // One shell posts them all: a program each would take long on a busy machine.
    auto [code, out] = run({"env", bus->setting(), "sh", "-c",
                            "i=1; while [ $i -le " + std::to_string(posted) +
                                " ]; do gdbus call --session --dest org.freedesktop.Notifications "
                                "--object-path /org/freedesktop/Notifications --method "
                                "org.freedesktop.Notifications.Notify app 0 '' n$i '' '[]' '{}' 0 "
                                ">/dev/null || exit 1; i=$((i+1)); done"});
    ASSERT_EQ(code, 0) << out;
    EXPECT_TRUE(eventually([&] {
        auto now = NotificationCenterStore(database()).read(1000);
        return now && now->size() == size_t(BusNotificationObserver::kMaxRows) &&
               now->front().title == "n" + std::to_string(posted) && now->back().title == "n6";
    })) << server->transcript();
}

TEST_F(NotificationObserverTest, RowsOfAnEarlierRunGoWhenWatchingStarts) {
    {
        auto earlier = watching();
        ASSERT_EQ(call("Notify", {"app", "0", "", "Earlier", "", "[]", "{}", "0"}).first, 0);
        ASSERT_TRUE(rowsAre({"Earlier"}));
    }
    auto later = watching();
    EXPECT_TRUE(rowsAre({}));
    ASSERT_EQ(call("Notify", {"app", "0", "", "Later", "", "[]", "{}", "0"}).first, 0);
    EXPECT_TRUE(rowsAre({"Later"}));
}

TEST_F(NotificationObserverTest, WithoutABusThereIsNothingToRead) {
    {
        auto earlier = watching();
        ASSERT_TRUE(fs::exists(database()));
    }
    // A database left behind by a run whose end went unseen.
    std::ofstream(database()) << "left over";
    ASSERT_TRUE(fs::exists(database()));
    {
        BusNotificationObserver observer(database(),
                                         "unix:path=" + (folder.path() / "none").string());
        observer.watch();
        EXPECT_TRUE(eventually([&] { return !fs::exists(database()); }));
        EXPECT_FALSE(observer.watching());
        EXPECT_FALSE(rows());
        // Gone with its watch ended: it removes nothing the next one makes.
    }
    // The bus goes away while watched: the database goes with it.
    auto watched = watching();
    server.reset();
    bus.reset();
    EXPECT_TRUE(eventually([&] { return !fs::exists(database()) && !watched->watching(); }));
}

// The runtime folder holds the database only when it is the user's and
// nobody else may write in it (as the desktop's rule has it: 0700), and its
// "Pontil" folder is the user's alone (made private when missing). In one
// anyone may write in, with the sticky bit or without, another user may
// have made the "Pontil" folder and the database first, or swap them later:
// the notifications go to the private fallback instead, and that user's
// files are neither written nor removed.
TEST_F(NotificationObserverTest, OnlyAFolderOfTheUsersAloneHoldsTheDatabase) {
    if (::geteuid() != 0) PONTIL_SKIP() << "not root, so no other user to play";
    if (!test::installed("setpriv")) PONTIL_SKIP() << "setpriv is needed";
    fs::permissions(folder.path(), fs::perms(0711));
    const auto fallback = folder.path() / "cache";
    const auto privateFolder = folder.path() / "private";
    fs::create_directories(privateFolder);
    fs::permissions(privateFolder, fs::perms(0700));
    const auto nothing = [](const fs::path&) {};
    const struct {
        const char* what;
        mode_t mode;  // the runtime folder's
        uid_t owner;
        std::function<void(const fs::path&)> plant;
        bool runtime;
    } cases[] = {
        {"the user's alone, nothing in it", 0700, 0, nothing, true},
        {"the user's, others may read", 0755, 0, nothing, true},
        {"the user's alone, a link to a folder of the user's", 0700, 0,
         [&](const fs::path& at) { fs::create_directory_symlink(privateFolder, at); }, false},
        {"the user's alone, a folder of the user's that others may enter", 0700, 0,
         [](const fs::path& at) {
             fs::create_directories(at);
             fs::permissions(at, fs::perms(0755));
         },
         false},
        {"shared with the sticky bit, nothing in it", 01777, 0, nothing, false},
        {"anyone may write in, nothing in it", 0777, 0, nothing, false},
        {"the group may write in", 0770, 0, nothing, false},
        {"another user's", 0700, 65534, nothing, false},
        {"shared, another user's open folder in it", 01777, 0,
         [&](const fs::path& at) {
             auto [code, out] =
                 run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c",
                      "umask 0; mkdir \"$0\" && : >\"$0/notifications.db\"", at.string()});
             ASSERT_EQ(code, 0) << out;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto shared = folder.path() / c.what;
        fs::create_directories(shared);
        ASSERT_EQ(::chmod(shared.c_str(), c.mode), 0);
        ASSERT_NO_FATAL_FAILURE(c.plant(shared / "Pontil"));
        const bool plantedThere = fs::exists(fs::symlink_status(shared / "Pontil"));
        ASSERT_EQ(::chown(shared.c_str(), c.owner, c.owner), 0);
        const std::string chosen = test::reportFromChild([&] {
            ::setenv("XDG_RUNTIME_DIR", shared.c_str(), 1);
            return BusNotificationObserver::standardDatabase(fallback / "Pontil").string();
        });
        EXPECT_EQ(chosen, ((c.runtime ? shared : fallback) / "Pontil/notifications.db").string());
        struct stat about {};
        if (c.runtime) {
            EXPECT_EQ(::lstat((shared / "Pontil").c_str(), &about), 0);
            EXPECT_TRUE(S_ISDIR(about.st_mode));
            EXPECT_EQ(about.st_mode & 0777, 0700u);
        } else if (!plantedThere) {
            // Nothing of the user's is left there for another user to take.
            EXPECT_NE(::lstat((shared / "Pontil").c_str(), &about), 0);
        }
    }
    EXPECT_TRUE(fs::is_empty(privateFolder));

    // The other user's file, named outright, is never watched or removed.
    const auto others =
        folder.path() / "shared, another user's open folder in it/Pontil/notifications.db";
    {
        BusNotificationObserver observer(others, bus->address());
        observer.watch();
    }
    ASSERT_TRUE(fs::exists(others));
    EXPECT_EQ(fs::file_size(others), 0u);
}

// What stands at the database's name in the user's own folder (a link to a
// file elsewhere, a second name of one, a FIFO) is replaced by a file of its
// own: the file elsewhere is neither written nor removed, and a FIFO never
// holds the watch up.
TEST_F(NotificationObserverTest, WhatStandsAtTheDatabaseIsReplacedNotWrittenThrough) {
    const auto elsewhere = folder.path() / "elsewhere";
    const struct {
        const char* what;
        std::function<void(const fs::path&)> plant;
    } cases[] = {
        {"a link", [&](const fs::path& at) { fs::create_symlink(elsewhere, at); }},
        {"a second name", [&](const fs::path& at) { fs::create_hard_link(elsewhere, at); }},
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeFile(elsewhere, "kept");
        fs::create_directories(database().parent_path());
        fs::permissions(database().parent_path(), fs::perms(0700));
        fs::remove(database());
        ASSERT_NO_FATAL_FAILURE(c.plant(database()));
        {
            auto observer = watching();
            ASSERT_EQ(call("Notify", {"app", "0", "", c.what, "", "[]", "{}", "0"}).first, 0);
            EXPECT_TRUE(rowsAre({c.what}));
            struct stat about {};
            EXPECT_EQ(::lstat(database().c_str(), &about), 0);
            EXPECT_TRUE(S_ISREG(about.st_mode));
            EXPECT_EQ(about.st_nlink, 1u);
        }
        EXPECT_EQ(test::readFile(elsewhere), "kept");
        EXPECT_FALSE(fs::exists(fs::symlink_status(database())));
    }
}

TEST(NotificationObserverText, BodiesLoseTheirMarkup) {
    struct Case {
        const char* markup;
        const char* plain;
    } cases[] = {
        {"plain", "plain"},
        {"<b>bold</b> and <a href=\"x\">link</a>", "bold and link"},
        {"&lt;tag&gt; &amp; &quot;q&quot; &apos;a&apos;", "<tag> & \"q\" 'a'"},
        {"a < b", "a < b"},
        {"5 &euro; &amp", "5 &euro; &amp"},
    };
    for (const auto& c : cases) EXPECT_EQ(BusNotificationObserver::plainText(c.markup), c.plain);
}

}  // namespace
}  // namespace pontil

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "Pontil/platform/fake/CapturingLogSink.h"
#include "Pontil/share/TransferStore.h"
#include "PontilKit/base/ManualMainQueue.h"
#include "tests/support/ChildReport.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;
using Clock = TransferStore::Clock;

// 2001-01-01 00:00:00 UTC, where the file's dates count from.
const Clock::time_point kReference{std::chrono::seconds(978'307'200)};

void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

TransferStore::Offered offered(std::string path, Clock::time_point expires) {
    return {std::move(path), "dev1", "Pixel", expires};
}
TransferStore::Partial partial(std::string path, Clock::time_point expires) {
    return {std::move(path), "dev1", "Pixel", 42, expires};
}

// One letter and a number, kept apart from string concatenation (g++ 12
// at -O3 warns falsely on "x" + std::to_string(n)).
std::string numbered(char letter, int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%c%d", letter, n);
    return text;
}

const char* kGood =
    R"({"offered":{"o1":{"path":"\/a\/b.txt","deviceId":"d","deviceName":"P","expires":1.5}},)"
    R"("partial":{"p1":{"path":"/x","deviceId":"d","deviceName":"P","total":7,"expires":2}}})";

TEST(TransferStoreFile, ReadsAWholeStoreAndNothingOfAnUndecodableOne) {
    test::TempFolder folder;
    auto file = folder / "transfers.json";
    write(file, kGood);
    {
        TransferStore store(file);
        ASSERT_EQ(store.offered().size(), 1u);
        EXPECT_EQ(store.offered().at("o1"),
                  (TransferStore::Offered{"/a/b.txt", "d", "P", kReference + 1500ms}));
        ASSERT_EQ(store.partial().size(), 1u);
        EXPECT_EQ(store.partial().at("p1"),
                  (TransferStore::Partial{"/x", "d", "P", 7, kReference + 2s}));
    }
    const char* broken[] = {
        "",
        "not json",
        "[]",
        R"({"offered":{}})",
        R"({"partial":{}})",
        R"({"offered":{},"partial":{"p":{"path":"/x","deviceId":"d","deviceName":"P","expires":1}}})",
        R"({"offered":{},"partial":{"p":{"path":"/x","deviceId":"d","deviceName":"P","total":"7","expires":1}}})",
        R"({"offered":{"o":{"path":"/x","deviceId":"d","deviceName":"P","expires":"soon"}},"partial":{}})",
        R"({"offered":{"o":{"path":7,"deviceId":"d","deviceName":"P","expires":1}},"partial":{}})",
        R"({"offered":{"o":{"path":"/x","deviceName":"P","expires":1}},"partial":{}})",
        R"({"offered":{"o":[]},"partial":{}})",
        R"({"offered":[],"partial":{}})",
    };
    for (const char* text : broken) {
        write(file, text);
        TransferStore store(file);
        EXPECT_TRUE(store.offered().empty()) << text;
        EXPECT_TRUE(store.partial().empty()) << text;
        EXPECT_EQ(test::readFile(file), text) << "left untouched until a change";
        store.setPartial("none", partial("/n", kReference));
        store.setPartial("none", std::nullopt);
        EXPECT_EQ(test::readFile(file), R"({"offered":{},"partial":{}})") << text;
    }
}

TEST(TransferStoreFile, PathsWriteEscapedSolidiAndReadBackUnchanged) {
    test::TempFolder folder;
    auto file = folder / "transfers.json";
    TransferStore store(file);
    std::string path = "/home/u/Downloads/a \"b\"\\c/d.txt";
    store.setOffered("o", offered(path, kReference + 1500ms));
    store.setPartial("p", partial(path, kReference - 10s));
    auto text = test::readFile(file);
    EXPECT_EQ(text.find('/'), text.find("\\/") + 1) << text;
    EXPECT_NE(text.find(R"("expires":1.5)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("expires":-10)"), std::string::npos) << text;
    TransferStore again(file);
    EXPECT_EQ(again.offered(), store.offered());
    EXPECT_EQ(again.partial(), store.partial());
    EXPECT_EQ(again.offered().at("o").path, path);
}

// The offered and the partial file's identity read back as written; a
// record without it (written before it was kept) reads as having none, and
// one that is not a number makes the store undecodable like any other
// broken member.
TEST(TransferStoreFile, TheFilesIdentityReadsBack) {
    test::TempFolder folder;
    auto file = folder / "transfers.json";
    {
        TransferStore store(file);
        auto record = offered("/a", kReference + 1s);
        record.size = 7;
        record.modifiedNanos = 8;
        record.device = 66306;
        record.inode = int64_t(1) << 40;
        record.birthNanos = int64_t(1'700'000'000) * 1'000'000'000 + 5;
        store.setOffered("o", record);
        auto cut = partial("/p", kReference + 2s);
        cut.device = 66306;
        cut.inode = 12;
        cut.birthNanos = 13;
        cut.size = 14;
        cut.modifiedNanos = 15;
        store.setPartial("p", cut);
        EXPECT_EQ(TransferStore(file).offered(), store.offered());
        EXPECT_EQ(TransferStore(file).partial(), store.partial());
    }
    write(file, kGood);
    EXPECT_FALSE(TransferStore(file).offered().at("o1").inode);
    EXPECT_FALSE(TransferStore(file).offered().at("o1").birthNanos);
    EXPECT_FALSE(TransferStore(file).partial().at("p1").inode);
    for (const char* broken :
         {R"({"offered":{"o":{"path":"/x","deviceId":"d","deviceName":"P","expires":1,)"
          R"("device":1,"inode":"2"}},"partial":{}})",
          R"({"offered":{"o":{"path":"/x","deviceId":"d","deviceName":"P","expires":1,)"
          R"("birthNanos":1.5}},"partial":{}})",
          R"({"offered":{},"partial":{"p":{"path":"/x","deviceId":"d","deviceName":"P",)"
          R"("total":7,"expires":1,"inode":"2"}}})"}) {
        write(file, broken);
        TransferStore store(file);
        EXPECT_TRUE(store.offered().empty() && store.partial().empty()) << broken;
    }
}

TEST(TransferStoreChanges, ExpiryRemovesAtItsMomentAndKeepsAMillisecondLater) {
    test::TempFolder folder;
    TransferStore store(folder / "transfers.json");
    auto now = Clock::now();
    store.setOffered("o-now", offered("/o1", now));
    store.setOffered("o-later", offered("/o2", now + 1ms));
    store.setPartial("p-now", partial("/p1", now));
    store.setPartial("p-before", partial("/p0", now - 1h));
    store.setPartial("p-later", partial("/p2", now + 1ms));
    auto removed = store.removeExpired(now);
    std::set<std::string> removedPaths;
    for (const auto& r : removed) removedPaths.insert(r.path);
    EXPECT_EQ(removedPaths, (std::set<std::string>{"/p0", "/p1"}));
    EXPECT_EQ(store.offered().size(), 1u);
    EXPECT_TRUE(store.offered().contains("o-later"));
    EXPECT_EQ(store.partial().size(), 1u);
    EXPECT_TRUE(store.partial().contains("p-later"));
    // The file keeps dates to well under a millisecond.
    auto reread = TransferStore(store.file).partial();
    ASSERT_TRUE(reread.contains("p-later"));
    EXPECT_LT(std::chrono::abs(reread.at("p-later").expires - (now + 1ms)), 1us);
    // What one look leaves expires at the next, in each table alone.
    for (bool partials : {false, true}) {
        TransferStore alone(folder / (partials ? "partial.json" : "offered.json"));
        for (auto [id, at] : {std::pair{"a", now + 1ms}, std::pair{"b", now + 2ms}})
            partials ? alone.setPartial(id, partial("/p", at))
                     : alone.setOffered(id, offered("/o", at));
        alone.removeExpired(now + 1ms);
        alone.removeExpired(now + 2ms);
        EXPECT_TRUE(alone.offered().empty() && alone.partial().empty()) << partials;
    }
}

// A change that leaves the records as they were writes nothing: each start
// expires records, and most starts find none to expire.
TEST(TransferStoreChanges, OnlyAChangeIsWritten) {
    test::TempFolder folder;
    auto file = folder / "Pontil" / "transfers.json";
    TransferStore store(file);
    struct Case {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"expiry finding nothing", [&] { EXPECT_TRUE(store.removeExpired(kReference).empty()); }},
        {"clearing an absent offer", [&] { store.setOffered("x", std::nullopt); }},
        {"clearing an absent partial", [&] { store.setPartial("x", std::nullopt); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        c.change();
        EXPECT_FALSE(std::filesystem::exists(file)) << "nothing was there to change";
        // Over a file, not even its inode changes.
        store.setPartial("kept", partial("/k", kReference + 1h));
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        c.change();
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_TRUE(TransferStore(file).partial().contains("kept"));
        store.setPartial("kept", partial("/k", kReference + 1h));
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "a record set as it was";
        store.setPartial("kept", std::nullopt);
    }
    struct stat info {};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the data folder is the user's own";
    store.setOffered("o", offered("/a", kReference));
    store.setOffered("o", offered("/b", kReference));
    EXPECT_EQ(TransferStore(file).offered().at("o").path, "/b") << "a second record replaces";
    EXPECT_EQ(store.removeExpired(kReference + 1s).size(), 0u);
    EXPECT_TRUE(TransferStore(file).offered().empty()) << "an expired offer is written away";
}

// A store file that is there but cannot be read whole may hold a paused
// receive: the records are kept in memory (and it is said why), and the file
// is never written over. A link is written through to the file it names.
TEST(TransferStoreFile, WhatCouldNotBeReadIsNeverWrittenOver) {
    enum class Kind { link, fifo, dangling, oversize, folder, unreadable };
    const struct {
        const char* what;
        Kind kind;
    } cases[] = {
        {"a link to the file", Kind::link},  {"a FIFO", Kind::fifo},
        {"a dangling link", Kind::dangling}, {"a store beyond the size limit", Kind::oversize},
        {"a folder", Kind::folder},          {"a file the user cannot read", Kind::unreadable},
    };
    std::string oversize = kGood;
    oversize.insert(1, TransferStore::kMaxFileBytes, ' ');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        const auto file = folder / "transfers.json";
        const auto elsewhere = folder / "dotfiles" / "transfers.json";
        switch (c.kind) {
            case Kind::link:
                write(elsewhere, kGood);
                std::filesystem::create_symlink(elsewhere, file);
                break;
            case Kind::fifo:
                ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
                break;
            case Kind::dangling:
                std::filesystem::create_symlink(elsewhere, file);
                break;
            case Kind::oversize:
                write(file, oversize);
                break;
            case Kind::folder:
                std::filesystem::create_directories(file / "inside");
                break;
            case Kind::unreadable:
                write(file, kGood);
                break;
        }
        if (c.kind == Kind::unreadable) {
            if (::geteuid() != 0) continue;  // no other user to play
            // The other user owns the folder and the file, so the file
            // could be replaced; only reading it is denied.
            constexpr uid_t kOther = 65534;
            ASSERT_EQ(::chown(folder.path().c_str(), kOther, kOther), 0);
            ASSERT_EQ(::chown(file.c_str(), kOther, kOther), 0);
            ASSERT_EQ(::chmod(file.c_str(), 0), 0);
            EXPECT_EQ(test::reportFromChild([&]() -> std::string {
                          if (::setgroups(0, nullptr) != 0 ||
                              ::setresgid(kOther, kOther, kOther) != 0 ||
                              ::setresuid(kOther, kOther, kOther) != 0)
                              return "could not become the other user";
                          TransferStore store(file);
                          store.setPartial("p2", partial("/p2", kReference));
                          if (!store.partial().contains("p2")) return "lost";
                          return store.keptInMemory() ? "kept in memory" : "written";
                      }),
                      "kept in memory");
            ::chmod(file.c_str(), 0600);
            EXPECT_EQ(test::readFile(file), kGood);
            continue;
        }
        TransferStore store(file);
        const bool readable = c.kind == Kind::link;
        EXPECT_EQ(store.keptInMemory().has_value(), !readable);
        if (store.keptInMemory()) {
            EXPECT_NE(store.keptInMemory()->find(file.string()), std::string::npos)
                << *store.keptInMemory();
        }
        EXPECT_EQ(store.partial().size(), readable ? 1u : 0u);
        store.setPartial("p2", partial("/p2", kReference));
        EXPECT_TRUE(store.partial().contains("p2")) << "kept in memory all the same";
        struct stat about {};
        ASSERT_EQ(::lstat(file.c_str(), &about), 0);
        switch (c.kind) {
            case Kind::link:
                EXPECT_TRUE(S_ISLNK(about.st_mode));
                EXPECT_TRUE(TransferStore(elsewhere).partial().contains("p2"));
                EXPECT_TRUE(TransferStore(elsewhere).partial().contains("p1"));
                break;
            case Kind::fifo:
                EXPECT_TRUE(S_ISFIFO(about.st_mode));
                break;
            case Kind::dangling:
                EXPECT_TRUE(S_ISLNK(about.st_mode));
                EXPECT_FALSE(std::filesystem::exists(elsewhere));
                break;
            case Kind::oversize:
                EXPECT_EQ(test::readFile(file), oversize);
                break;
            case Kind::folder:
                EXPECT_TRUE(std::filesystem::is_directory(file / "inside"));
                break;
            case Kind::unreadable:
                break;
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}),
                  c.kind == Kind::link ? 2 : 1)
            << "no temporary is left beside it";
    }
}

TEST(TransferStoreChanges, WritesAre0600OverAWiderFile) {
    test::TempFolder folder;
    auto file = folder / "transfers.json";
    write(file, kGood);
    ::chmod(file.c_str(), 0666);
    TransferStore store(file);
    store.setPartial("p1", std::nullopt);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(TransferStore(file).partial().empty());
    EXPECT_EQ(TransferStore(file).offered().size(), 1u);
}

TEST(TransferStoreChanges, ConcurrentWritersLeaveTheLastSnapshot) {
    test::TempFolder folder;
    auto file = folder / "transfers.json";
    TransferStore store(file);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&store, t] {
            for (int i = 0; i < 20; ++i) {
                auto id = numbered('t', t) + numbered('-', i % 7);
                if (i % 3 == 2)
                    store.setOffered(id, std::nullopt);
                else
                    store.setOffered(id, offered(numbered('f', i), kReference + 1s * i));
                store.setPartial(id, partial(numbered('p', i), kReference));
            }
        });
    for (auto& w : writers) w.join();
    TransferStore reread(file);
    EXPECT_EQ(reread.offered(), store.offered());
    EXPECT_EQ(reread.partial(), store.partial());
    EXPECT_EQ(reread.partial().size(), 28u);  // 7 ids from each writer
}

// Counts the times a file is put in place: each write renames a new file
// over it.
class Replacements {
  public:
    explicit Replacements(const std::filesystem::path& file) : name_(file.filename()) {
        std::filesystem::create_directories(file.parent_path());
        fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        // The temporaries' moves keep the kernel from merging one
        // replacement's event into the one before.
        ::inotify_add_watch(fd_, file.parent_path().c_str(), IN_MOVED_FROM | IN_MOVED_TO);
    }
    ~Replacements() { ::close(fd_); }
    int count() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                if ((event->mask & IN_MOVED_TO) && event->len && name_ == event->name) ++count_;
                p += sizeof(inotify_event) + event->len;
            }
        return count_;
    }
    // Waits, up to a generous deadline, for the pool's write.
    bool reaches(int expected) {
        for (auto until = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(2ms))
            if (count() >= expected) return true;
        return false;
    }

  private:
    std::string name_;
    int fd_ = -1;
    int count_ = 0;
};

struct Gathering {
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    TransferStore::Options options(WorkerPool* pool = nullptr) {
        TransferStore::Options o;
        o.main = queue;
        o.workers = pool;
        o.delay = 250ms;
        o.log = Log("share", log);
        return o;
    }
};

// A burst of changes (a folder sent at once, each file's record set and
// then cleared as it is sent) costs two writes: the first change at once,
// the rest together when the window ends. A change after a quiet spell is
// written at once again, and one still waiting is written as the store goes.
TEST(TransferStoreChanges, ABurstIsWrittenOnceAfterItsFirstChange) {
    test::TempFolder folder;
    const auto file = folder / "Pontil" / "transfers.json";
    Replacements written(file);
    Gathering gathering;
    WorkerPool pool(1);
    auto store = std::make_shared<TransferStore>(file, gathering.options(&pool));
    for (int i = 0; i < 300; ++i) {
        store->setOffered(numbered('o', i), offered(numbered('f', i), kReference + 1h));
        if (i % 3 == 0) store->setOffered(numbered('o', i / 2), std::nullopt);
    }
    EXPECT_EQ(written.count(), 1) << "only the first change";
    EXPECT_EQ(TransferStore(file).offered().size(), 1u);
    gathering.queue->advance(249ms);
    EXPECT_EQ(written.count(), 1);
    gathering.queue->advance(1ms);
    ASSERT_TRUE(written.reaches(2));
    EXPECT_EQ(TransferStore(file).offered(), store->offered());
    // The window closes when nothing came in it.
    gathering.queue->advance(250ms);
    pool.stop();
    EXPECT_EQ(written.count(), 2);
    store->setPartial("p", partial("/p", kReference + 1h));
    EXPECT_EQ(written.count(), 3) << "a change after a quiet spell";
    EXPECT_TRUE(TransferStore(file).partial().contains("p"));
    store->setPartial("q", partial("/q", kReference + 1h));
    EXPECT_EQ(written.count(), 3);
    store.reset();
    EXPECT_EQ(written.count(), 4) << "the waiting change, as the store goes";
    EXPECT_TRUE(TransferStore(file).partial().contains("q"));
    EXPECT_TRUE(gathering.log->lines().empty());
}

// Past its bounds the store refuses new records, so what it writes can
// always be read back: the records it held before stay, later ones are
// refused (said once), and a record ending makes room again.
TEST(TransferStoreChanges, TheTableStaysWithinWhatTheNextStartReads) {
    // Whole seconds, which the file keeps exactly.
    const auto now = std::chrono::floor<std::chrono::seconds>(Clock::now());
    const auto soon = now + 1h;
    const std::string longName(3000, 'n');
    enum class Table { offered, partial };
    const struct {
        const char* what;
        Table table;
        int records;
        std::string name;   // of each file
        bool expiredFirst;  // the first kMaxRecords offers have expired
        size_t bound;       // the most records kept
        const char* said;   // in the one line logged
    } cases[] = {
        {"a folder of photos sent at once", Table::offered, 5000, "IMG_20240101_123456.jpg", false,
         TransferStore::kMaxRecords, "store is full"},
        {"a folder of photos received at once, from one device", Table::partial, 5000,
         "IMG_20240101_123456.jpg", false, TransferStore::kMaxPartialsPerDevice,
         "Pixel has its share of the store's unfinished receives (250 records"},
        {"long names fill the file before the count", Table::offered, 600, longName, false,
         TransferStore::kMaxRecords, "store is full"},
        {"expired offers give way", Table::offered, int(TransferStore::kMaxRecords) + 10,
         "IMG_20240101_123456.jpg", true, TransferStore::kMaxRecords, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        const auto file = folder / "transfers.json";
        Gathering gathering;
        auto store = std::make_shared<TransferStore>(file, gathering.options());
        // Whether each set said its record was kept.
        std::map<std::string, bool> said;
        auto set = [&](int i, Clock::time_point expires) {
            const auto id = numbered('t', 10000 + i);
            const auto path = "/home/someone/Pictures/Camera/2024/Holiday in the mountains/" +
                              std::to_string(i) + c.name;
            if (c.table == Table::offered) {
                auto record = offered(path, expires);
                record.size = 4'000'000, record.modifiedNanos = 1'700'000'000'123'456'789;
                record.device = 66306, record.inode = 1'234'567;
                said[id] = store->setOffered(id, record);
            } else {
                said[id] = store->setPartial(id, partial(path, expires));
            }
        };
        auto held = [&] {
            std::set<std::string> ids;
            for (const auto& [id, r] : store->offered()) ids.insert(id);
            for (const auto& [id, r] : store->partial()) ids.insert(id);
            return ids;
        };
        int i = 0;
        if (c.expiredFirst)
            for (; i < int(TransferStore::kMaxRecords); ++i) set(i, now - 1s);
        const int firstLive = i;
        for (; i < c.records; ++i) set(i, soon);
        const auto kept = held();
        ASSERT_FALSE(kept.empty());
        // Each set told whether its record stayed: a refused one never
        // promises a resume.
        for (int j = firstLive; j < c.records; ++j) {
            const auto id = numbered('t', 10000 + j);
            if (said.at(id) != kept.contains(id)) {
                ADD_FAILURE() << id << " said " << said.at(id);
                break;
            }
        }
        // The earliest live records, in one run: each refused one came later.
        EXPECT_EQ(*kept.begin(), numbered('t', 10000 + firstLive));
        EXPECT_EQ(*kept.rbegin(), numbered('t', 10000 + firstLive + int(kept.size()) - 1));
        EXPECT_LE(kept.size(), c.bound);
        EXPECT_EQ(int(kept.size()) < c.records - firstLive, !c.expiredFirst);
        const auto full = gathering.log->messages(LogLevel::error);
        EXPECT_EQ(full.size(), c.expiredFirst ? 0u : 1u);
        if (!full.empty()) {
            EXPECT_NE(full[0].find(c.said), std::string::npos) << full[0];
        }
        if (!c.expiredFirst) {
            // One that ends makes room for the next.
            const auto first = *kept.begin();
            c.table == Table::offered ? store->setOffered(first, std::nullopt)
                                      : store->setPartial(first, std::nullopt);
            set(c.records, soon);
            EXPECT_TRUE(held().contains(numbered('t', 10000 + c.records)));
            EXPECT_FALSE(held().contains(first));
        }
        const auto offeredHeld = store->offered();
        const auto partialHeld = store->partial();
        store.reset();
        EXPECT_LE(std::filesystem::file_size(file), TransferStore::kMaxFileBytes);
        TransferStore again(file);
        EXPECT_FALSE(again.keptInMemory()) << *again.keptInMemory();
        // Compared whole, without printing thousands of records.
        EXPECT_TRUE(again.offered() == offeredHeld) << again.offered().size();
        EXPECT_TRUE(again.partial() == partialHeld) << again.partial().size();
    }
}

// Partial records come at a device's will: one device keeps to its share
// (its later ones refused, the earlier kept), all of them to their part of
// the store, so another device's receive and the user's sends still find
// room. The user is told while records are refused, and no longer once
// there is room again.
TEST(TransferStoreChanges, OneDeviceKeepsToItsShareAndTheUsersSendsKeepTheirs) {
    test::TempFolder folder;
    Gathering gathering;
    auto store = std::make_shared<TransferStore>(folder / "transfers.json", gathering.options());
    int told = 0;
    store->onRefusingChanged = [&] { ++told; };
    const auto soon = Clock::now() + 1h;
    auto receive = [&](const std::string& device, int i) {
        TransferStore::Partial record{"/home/someone/Downloads/" + std::to_string(i) + ".bin",
                                      device, "Phone " + device, 42, soon};
        return store->setPartial(device + "-" + std::to_string(i), record);
    };
    auto kept = [&](const std::string& device) {
        size_t n = 0;
        for (const auto& [id, r] : store->partial()) n += r.deviceId == device;
        return n;
    };
    const int share = int(TransferStore::kMaxPartialsPerDevice);
    for (int i = 0; i < 2300; ++i) receive("flood", i);
    EXPECT_EQ(kept("flood"), size_t(share));
    EXPECT_TRUE(store->partial().contains("flood-0")) << "the earlier ones stay";
    EXPECT_EQ(store->refusing(),
              "Phone flood has its share of unfinished receives in the transfer store: its later "
              "ones cannot resume after a break until earlier ones end.");
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(receive("other", 0)) << "another device keeps its share";
    EXPECT_TRUE(store->partial().contains("flood-0"));
    // The flood's record of one already kept still changes.
    EXPECT_TRUE(receive("flood", 0));

    // Many devices at once fill the partial records' part, never the store.
    for (int d = 0; d < 8; ++d)
        for (int i = 0; i < share; ++i) receive("many" + std::to_string(d), i);
    EXPECT_EQ(store->partial().size(), TransferStore::kMaxPartials);
    EXPECT_NE(store->refusing()->find("Unfinished receives fill their part"), std::string::npos)
        << *store->refusing();
    for (int i = 0; i < 900; ++i)
        EXPECT_TRUE(store->setOffered(numbered('u', i),
                                      offered("/home/someone/" + std::to_string(i), soon)))
            << "the user's send " << i;

    // Room again: once well under each bound, nothing is said.
    for (const auto& [id, r] : store->partial()) store->setPartial(id, std::nullopt);
    EXPECT_FALSE(store->refusing()) << *store->refusing();
    EXPECT_EQ(told, 4) << "said, part full, then room for both";
}

// A device chooses its transfer ids and file names: however long they are,
// it keeps to its share of the bytes as of the records, and an id longer
// than any sender needs is refused whole, so the other devices keep their
// share. A spell of refusals is said once and shown for as long as it lasts.
TEST(TransferStoreChanges, ADevicesLongRecordsKeepToItsByteShare) {
    const auto soon = Clock::now() + 1h;
    const size_t perDevice = TransferStore::kMaxPartialsPerDevice;
    const struct {
        const char* what;
        size_t idBytes;    // of B's ids
        size_t pathBytes;  // of B's paths
        bool byBytes;      // B's share ends at its bytes, not its count
        bool shown;        // the notice names B
        const char* said;  // in the one line logged
    } cases[] = {
        {"short records, ended by the count", 36, 40, false, true, "has its share"},
        {"ids at the bound", TransferStore::kMaxIdBytes, 40, false, true, "has its share"},
        {"long names, ended by the bytes", 36, 3000, true, true, "has its share"},
        // Two fit under the mark where spells end, a third is past the share.
        {"records large beside the mark", 36, 50 * 1024, true, true, "has its share"},
        {"ids past the bound", 64 * 1024, 40, false, false, "gave a transfer id of 65536 bytes"},
        {"ids one past the bound", TransferStore::kMaxIdBytes + 1, 40, false, false,
         "gave a transfer id of 257 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        Gathering gathering;
        auto store =
            std::make_shared<TransferStore>(folder / "transfers.json", gathering.options());
        auto receive = [&](const std::string& device, int i, size_t idBytes, size_t pathBytes) {
            auto id = device + "-" + std::to_string(i);
            id.resize(std::max(idBytes, id.size()), 'x');
            auto path = "/home/someone/Downloads/" + std::to_string(i);
            path.resize(std::max(pathBytes, path.size()), 'n');
            return store->setPartial(
                id, TransferStore::Partial{path, device, "Phone " + device, 42, soon});
        };
        auto heldOf = [&](const std::string& device) {
            TransferStore::PartialTable held;
            for (const auto& [id, r] : store->partial())
                if (r.deviceId == device) held.emplace(id, r);
            return held;
        };
        auto said = [&] { return gathering.log->messages(LogLevel::error).size(); };
        auto shown = [&] {
            auto notice = store->refusing();
            return notice && notice->find("Phone B has its share") != std::string::npos;
        };
        auto flood = [&] {
            for (int i = 0; i < 300; ++i) receive("B", i, c.idBytes, c.pathBytes);
        };

        flood();
        const auto kept = heldOf("B");
        const size_t keptBytes =
            TransferStore::encode({}, kept).size() - TransferStore::encode({}, {}).size();
        EXPECT_LE(kept.size(), perDevice);
        EXPECT_LE(keptBytes, TransferStore::kMaxPartialBytesPerDevice);
        if (c.shown) {
            EXPECT_TRUE(c.byBytes ? kept.size() < perDevice : kept.size() == perDevice)
                << kept.size();
            // The share is used, not merely kept to: one more would pass it.
            if (c.byBytes) {
                EXPECT_GT(keptBytes + keptBytes / kept.size(),
                          TransferStore::kMaxPartialBytesPerDevice);
            }
        } else {
            EXPECT_TRUE(kept.empty()) << kept.size();
        }
        EXPECT_EQ(shown(), c.shown) << store->refusing().value_or("(no notice)");
        EXPECT_EQ(said(), 1u) << "once for 300 records";
        if (const auto lines = gathering.log->messages(LogLevel::error); !lines.empty()) {
            EXPECT_NE(lines[0].find("Phone B " + std::string(c.said)), std::string::npos)
                << lines[0];
        }

        // Every other device keeps its whole share.
        for (const std::string other : {"C", "D"}) {
            for (int i = 0; i < int(perDevice); ++i)
                if (!receive(other, i, 36, 60)) {
                    ADD_FAILURE() << other << " refused at " << i;
                    break;
                }
        }
        EXPECT_EQ(shown(), c.shown) << "while B's are refused";
        flood();
        EXPECT_EQ(said(), 1u) << "the same spell";

        // Room again ends the spell; the next flood is a new one.
        for (const auto& [id, r] : kept) store->setPartial(id, std::nullopt);
        EXPECT_FALSE(shown()) << *store->refusing();
        flood();
        EXPECT_EQ(shown(), c.shown);
        EXPECT_EQ(said(), c.shown ? 2u : 1u);
    }
}

// A data folder that cannot be searched while the program runs (its mode
// changed under it) fails the write: said in the log, the records kept in
// memory and written once the folder can be reached again.
TEST(TransferStoreFile, AFolderThatCannotBeSearchedFailsTheWriteAndNothingElse) {
    test::TempFolder folder;
    const auto file = folder / "Pontil" / "transfers.json";
    // Permissions hold for another user only; root plays one.
    constexpr uid_t kOther = 65534;
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder.path().c_str(), kOther, kOther), 0);
    }
    auto report = test::reportFromChild([&]() -> std::string {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(kOther, kOther, kOther) != 0 ||
             ::setresuid(kOther, kOther, kOther) != 0))
            return "could not become the other user";
        auto log = std::make_shared<CapturingLogSink>();
        Log::setProcessSink(log);
        TransferStore store(file);
        store.setPartial("p1", partial("/p1", kReference));
        if (::chmod(folder.path().c_str(), 0) != 0) return "no chmod";
        // A worker thread, as the share plugin's changes come from.
        std::thread([&] { store.setPartial("p2", partial("/p2", kReference)); }).join();
        std::string out = store.partial().contains("p2") ? "kept in memory" : "lost";
        for (const auto& line : log->messages(LogLevel::error)) out += "\n" + line;
        ::chmod(folder.path().c_str(), 0700);
        out += TransferStore(file).partial().contains("p2") ? "\nwritten" : "\nnot written";
        store.setOffered("o", offered("/o", kReference));
        out += TransferStore(file).partial().contains("p2") ? "\nwritten" : "\nnot written";
        return out;
    });
    ::chmod(folder.path().c_str(), 0700);
    EXPECT_EQ(report, "kept in memory\nTransfers: could not read " + file.string() +
                          ": Permission denied; changes are kept in memory until a write "
                          "succeeds\nnot written\nwritten");
}

}  // namespace
}  // namespace pontil

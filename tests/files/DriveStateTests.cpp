#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <thread>

#include "PontilFiles/DriveState.h"
#include "PontilKit/base/FileReplace.h"
#include "PontilKit/base/JSONValue.h"
#include "tests/files/FilesTestSupport.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace drive_state_tests {
namespace {

using test::file;
using test::folder;
using Item = PhoneDriveMessage::Item;
using Items = std::vector<Item>;

class DriveStateTest : public ::testing::Test {
  protected:
    std::unique_ptr<DriveState> open(const std::string& domain = "phone_1") {
        DriveState::Options options;
        options.folder = temp_.path() / "Files";
        options.clock = [this] { return clock_(); };
        options.types = test::someTypes();
        return std::make_unique<DriveState>(domain, options);
    }
    std::filesystem::path stateFolder() const { return temp_.path() / "Files" / "State"; }
    JSONValue saved(const DriveState& state) const {
        auto value = JSONValue::decode(test::readFile(state.file()));
        EXPECT_TRUE(value);
        return value.value_or(JSONValue());
    }
    static ino_t inode(const std::filesystem::path& path) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        return info.st_ino;
    }

    test::TempFolder temp_;
    test::SteppingClock clock_;
};

TEST_F(DriveStateTest, NewStateKnowsOnlyTheRoot) {
    auto state = open();
    EXPECT_EQ(state->anchor(), "0");
    EXPECT_TRUE(state->watchedFolders().empty());
    EXPECT_EQ(state->path(DriveItem::kRootContainer), "/");
    EXPECT_EQ(state->identifier("/"), DriveItem::kRootContainer);
    EXPECT_EQ(state->path("3F2504E0-4F89-41D3-9A0C-0305E82C3301"), std::nullopt);
    EXPECT_EQ(state->cached("/"), std::nullopt);
    // Loading writes nothing.
    EXPECT_FALSE(std::filesystem::exists(state->file()));
}

TEST_F(DriveStateTest, FirstListingStepsOnceAndTheSameAgainOnlyRenewsSeen) {
    auto state = open();
    Items root{folder("/Docs"), file("/a.txt", 5)};
    auto first = state->listed("/", root);
    EXPECT_EQ(first.updated, root);
    EXPECT_TRUE(first.deleted.empty());
    EXPECT_EQ(state->anchor(), "1");
    state->listed("/Docs", {});
    ASSERT_EQ(state->watchedFolders(), (std::vector<std::string>{"/Docs", "/"}));
    auto written = inode(state->file());

    auto again = state->listed("/", root);
    EXPECT_TRUE(again.isEmpty());
    EXPECT_EQ(state->anchor(), "1");
    EXPECT_EQ(state->watchedFolders(), (std::vector<std::string>{"/", "/Docs"}));
    EXPECT_NE(inode(state->file()), written);
    // Identifiers are UUID texts in upper case.
    std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(state->identifier("/a.txt"), uuid)) << state->identifier("/a.txt");
}

TEST_F(DriveStateTest, EmptyFolderIsCachedAndWatchedWithoutAStep) {
    auto state = open();
    auto change = state->listed("/Empty", {});
    EXPECT_TRUE(change.isEmpty());
    EXPECT_EQ(state->anchor(), "0");
    EXPECT_EQ(state->watchedFolders(), std::vector<std::string>{"/Empty"});
}

TEST_F(DriveStateTest, ChangedEntryKeepsItsIdentifier) {
    auto state = open();
    state->listed("/", {file("/a.txt", 5, 100), file("/b.txt", 1, 100)});
    auto id = state->identifier("/a.txt");
    struct Case {
        Item changed;
    } cases[] = {{file("/a.txt", 6, 100)}, {file("/a.txt", 6, 200)}, {folder("/a.txt", 200)}};
    int64_t anchor = 1;
    for (const auto& c : cases) {
        auto change = state->listed("/", {c.changed, file("/b.txt", 1, 100)});
        EXPECT_EQ(change.updated, Items{c.changed});
        EXPECT_TRUE(change.deleted.empty());
        EXPECT_EQ(state->anchor(), std::to_string(++anchor));
        EXPECT_EQ(state->identifier("/a.txt"), id);
        EXPECT_EQ(state->cached("/a.txt"), c.changed);
    }
}

TEST_F(DriveStateTest, RemovedEntryGoesWithItsSubtreeReportingOnlyItself) {
    auto state = open();
    state->listed("/", {folder("/A"), file("/b")});
    state->listed("/A", {folder("/A/B"), file("/A/x")});
    state->listed("/A/B", {file("/A/B/y")});
    auto a = state->identifier("/A");
    auto x = state->identifier("/A/x");
    auto y = state->identifier("/A/B/y");
    // A sibling whose name starts the same stays.
    state->listed("/", {folder("/A"), file("/b"), folder("/A-side")});
    auto side = state->identifier("/A-side");
    auto anchor = state->anchor();

    auto change = state->listed("/", {file("/b"), folder("/A-side")});
    EXPECT_TRUE(change.updated.empty());
    EXPECT_EQ(change.deleted, std::vector<std::string>{a});
    EXPECT_EQ(state->anchor(), std::to_string(std::stoll(anchor) + 1));
    for (const auto& gone : {a, x, y}) EXPECT_EQ(state->path(gone), std::nullopt);
    EXPECT_EQ(state->path(side), "/A-side");
    EXPECT_EQ(state->watchedFolders(), std::vector<std::string>{"/"});
    // Back again, it is a new item.
    state->listed("/", {folder("/A"), file("/b"), folder("/A-side")});
    EXPECT_NE(state->identifier("/A"), a);
}

TEST_F(DriveStateTest, IdentifiersAndListingsSurviveARestart) {
    std::string docs, a, moved;
    {
        auto state = open();
        state->listed("/", {folder("/Docs")});
        state->listed("/Docs", {file("/Docs/a.txt", 3, 1500)});
        docs = state->identifier("/Docs");
        a = state->identifier("/Docs/a.txt");
    }
    auto state = open();
    EXPECT_EQ(state->identifier("/Docs"), docs);
    EXPECT_EQ(state->path(a), "/Docs/a.txt");
    EXPECT_EQ(state->anchor(), "2");
    EXPECT_EQ(state->cached("/Docs/a.txt"), file("/Docs/a.txt", 3, 1500));
    EXPECT_EQ(state->watchedFolders(), (std::vector<std::string>{"/Docs", "/"}));
    auto again = state->listed("/Docs", {file("/Docs/a.txt", 3, 1500)});
    EXPECT_TRUE(again.isEmpty());
    EXPECT_EQ(state->identifier("/Docs/a.txt"), a);
    // An identifier only asked for, never written, is gone after a restart.
    auto fleeting = state->identifier("/never-listed");
    state.reset();
    EXPECT_EQ(open()->path(fleeting), std::nullopt);
}

// A state file that is there but cannot be read is never written over: the
// state lives in memory, and the file stays for a later start.
TEST_F(DriveStateTest, AFileThatCannotBeReadIsNeverWrittenOver) {
    std::filesystem::create_directories(stateFolder());
    const auto file = open()->file();
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    auto state = open();
    state->listed("/", {folder("/Docs")});
    EXPECT_NE(state->identifier("/Docs"), "");
    EXPECT_EQ(state->path(state->identifier("/Docs")), "/Docs");
    EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(file)));
}

TEST_F(DriveStateTest, CacheHoldsTheNewest160ListingsAndIdentifiersStay) {
    auto state = open();
    for (int i = 0; i < 160; ++i)
        state->listed("/f" + std::to_string(i), {file("/f" + std::to_string(i) + "/x")});
    auto oldest = state->identifier("/f0/x");
    ASSERT_TRUE(state->cached("/f0/x"));
    state->listed("/f160", {});
    EXPECT_EQ(state->cached("/f0/x"), std::nullopt);
    EXPECT_TRUE(state->cached("/f1/x"));
    EXPECT_EQ(state->path(oldest), "/f0/x");
    EXPECT_EQ(state->identifier("/f0/x"), oldest);
    // What was dropped stays dropped in the file.
    auto written = saved(*state);
    auto folders = written.asObject()->at("folders").asObject();
    EXPECT_EQ(folders->size(), 160u);
    EXPECT_FALSE(folders->count("/f0"));
}

TEST_F(DriveStateTest, WatchedFoldersAreTheFortyNewestNewestFirst) {
    auto state = open();
    for (int i = 0; i < 41; ++i) state->listed("/f" + std::to_string(i), {});
    auto watched = state->watchedFolders();
    ASSERT_EQ(watched.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(watched[size_t(i)], "/f" + std::to_string(40 - i));
}

TEST_F(DriveStateTest, MovingAFolderCarriesItsSubtree) {
    auto state = open();
    state->listed("/", {folder("/A"), folder("/B")});
    state->listed("/A", {folder("/A/S"), file("/A/x")});
    state->listed("/A/S", {file("/A/S/y")});
    state->listed("/B", {});
    auto a = state->identifier("/A");
    auto x = state->identifier("/A/x");
    auto y = state->identifier("/A/S/y");
    auto anchor = state->anchor();

    state->moved("/A", "/B/C");
    EXPECT_EQ(state->anchor(), anchor);
    EXPECT_EQ(state->path(a), "/B/C");
    EXPECT_EQ(state->path(x), "/B/C/x");
    EXPECT_EQ(state->path(y), "/B/C/S/y");
    EXPECT_EQ(state->identifier("/B/C/S/y"), y);
    // It left its old parent's listing and is not yet in the new one.
    EXPECT_EQ(state->cached("/A"), std::nullopt);
    EXPECT_EQ(state->cached("/B/C"), std::nullopt);
    // The listings moved; their entries keep the old paths until listed.
    auto watched = state->watchedFolders();
    EXPECT_EQ(std::count(watched.begin(), watched.end(), "/B/C"), 1);
    EXPECT_EQ(std::count(watched.begin(), watched.end(), "/B/C/S"), 1);
    EXPECT_EQ(std::count(watched.begin(), watched.end(), "/A"), 0);
    EXPECT_EQ(state->cached("/B/C/x"), std::nullopt);
    state->stored(folder("/B/C"));
    EXPECT_EQ(state->cached("/B/C"), folder("/B/C"));
    // Listed again at the new place, nothing is new.
    auto change = state->listed("/B/C", {folder("/B/C/S"), file("/B/C/x")});
    EXPECT_EQ(change.updated, (Items{folder("/B/C/S"), file("/B/C/x")}));
    EXPECT_EQ(state->identifier("/B/C/x"), x);
}

TEST_F(DriveStateTest, MovingOntoAPathWithAnIdentifier) {
    std::string old, mover;
    {
        auto state = open();
        state->listed("/", {file("/a"), file("/b")});
        old = state->identifier("/b");
        mover = state->identifier("/a");
        state->moved("/a", "/b");
        EXPECT_EQ(state->identifier("/b"), mover);
        EXPECT_EQ(state->path(mover), "/b");
        EXPECT_EQ(state->path(old), "/b");
        EXPECT_EQ(state->path(state->identifier("/a")), "/a");
        EXPECT_NE(state->identifier("/a"), mover);
    }
    auto state = open();
    auto now = state->identifier("/b");
    EXPECT_TRUE(now == old || now == mover) << now;
}

TEST_F(DriveStateTest, VanishedForgetsAndAlwaysSteps) {
    auto state = open();
    state->listed("/", {folder("/A"), file("/b")});
    state->listed("/A", {file("/A/x")});
    auto a = state->identifier("/A");
    auto x = state->identifier("/A/x");
    EXPECT_EQ(state->vanished("/A"), a);
    EXPECT_EQ(state->anchor(), "3");
    EXPECT_EQ(state->path(x), std::nullopt);
    EXPECT_EQ(state->cached("/A"), std::nullopt);
    EXPECT_EQ(state->watchedFolders(), std::vector<std::string>{"/"});

    auto before = inode(state->file());
    EXPECT_EQ(state->vanished("/never/met"), std::nullopt);
    EXPECT_EQ(state->anchor(), "4");
    EXPECT_NE(inode(state->file()), before);
}

TEST_F(DriveStateTest, StoredReplacesAtTheEndOrOnlyNamesTheEntry) {
    auto state = open();
    state->listed("/", {file("/a", 1), file("/b", 1)});
    auto anchor = state->anchor();
    auto a = state->identifier("/a");
    state->stored(file("/a", 9));
    state->stored(file("/c", 2));
    EXPECT_EQ(state->identifier("/a"), a);
    EXPECT_EQ(state->anchor(), anchor);
    auto listing =
        saved(*state).asObject()->at("folders").asObject()->at("/").asObject()->at("items");
    auto items = listing.asArray();
    ASSERT_EQ(items->size(), 3u);
    EXPECT_EQ(PhoneDriveMessage::itemFromJson((*items)[0]), file("/b", 1));
    EXPECT_EQ(PhoneDriveMessage::itemFromJson((*items)[1]), file("/a", 9));
    EXPECT_EQ(PhoneDriveMessage::itemFromJson((*items)[2]), file("/c", 2));

    // With the parent not cached: an identifier, written, and no listing.
    auto before = inode(state->file());
    state->stored(file("/Far/d"));
    auto d = state->identifier("/Far/d");
    EXPECT_NE(inode(state->file()), before);
    EXPECT_EQ(state->cached("/Far/d"), std::nullopt);
    EXPECT_EQ(open("phone_1")->path(d), "/Far/d");
}

TEST_F(DriveStateTest, DeletedForgetsWithoutAStep) {
    auto state = open();
    state->listed("/", {folder("/A"), file("/b")});
    state->listed("/A", {file("/A/x")});
    auto x = state->identifier("/A/x");
    state->deleted("/A");
    EXPECT_EQ(state->anchor(), "2");
    EXPECT_EQ(state->path(x), std::nullopt);
    EXPECT_EQ(state->cached("/A"), std::nullopt);
    EXPECT_EQ(state->cached("/b"), file("/b"));
}

TEST_F(DriveStateTest, FileNameEncodesAllButLettersMarksAndNumbers) {
    struct Case {
        std::string domain;
        const char* name;
    } cases[] = {
        {"abc_123", "drive-abc%5F123.json"},
        {"A1b2", "drive-A1b2.json"},
        {"a b/c.d", "drive-a%20b%2Fc%2Ed.json"},
        {"caf\xC3\xA9", "drive-caf\xC3\xA9.json"},
        {"e\xCC\x81", "drive-e\xCC\x81.json"},     // a combining mark
        {"\xD9\xA3", "drive-\xD9\xA3.json"},       // an Arabic-Indic digit
        {"\xE2\x82\xAC", "drive-%E2%82%AC.json"},  // a currency sign
        {"..", "drive-%2E%2E.json"},
        {"a\xFF", "drive-phone.json"},
        {"", "drive-.json"},
    };
    for (const auto& c : cases) EXPECT_EQ(DriveState::fileName(c.domain), c.name) << c.domain;
    auto state = open("abc_123");
    state->save();
    EXPECT_TRUE(std::filesystem::exists(stateFolder() / "drive-abc%5F123.json"));
}

TEST_F(DriveStateTest, FileIsOwnerOnlyAndWrittenAsTheFormatSays) {
    ::umask(0);
    auto state = open();
    ::umask(022);
    state->listed("/", {folder("/A/B")});
    struct stat info {};
    ASSERT_EQ(::stat(state->file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(stateFolder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    auto text = test::readFile(state->file());
    // Every solidus escaped, no white space, seen in seconds since 2001.
    EXPECT_NE(text.find("\"\\/\":{\"items\":[{\"isFolder\":true,\"modified\":1000,\"path\":\"\\/"
                        "A\\/B\",\"size\":0}],\"seen\":"),
              std::string::npos)
        << text;
    for (size_t at = text.find('/'); at != std::string::npos; at = text.find('/', at + 1))
        EXPECT_EQ(text[at - 1], '\\') << text;
    EXPECT_EQ(text.find(' '), std::string::npos);
    auto seen = saved(*state).asObject()->at("folders").asObject()->at("/").asObject()->at("seen");
    // The stepping clock's first reading: 1,700,000,001 s after 1970.
    EXPECT_DOUBLE_EQ(*seen.doubleValue(), 1'700'000'001.0 - 978'307'200.0);
}

TEST_F(DriveStateTest, ReaderTakesAnyValidFormAndRefusesAnIncompleteOne) {
    std::filesystem::create_directories(stateFolder());
    auto file = stateFolder() / DriveState::fileName("phone_1");
    const std::string id = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
    struct Case {
        const char* what;
        std::string text;
        bool loads;
    } cases[] = {
        {"pretty, slashes plain, a whole double anchor",
         "{\n  \"anchor\" : 7.0,\n  \"ids\" : {\"" + id +
             "\" : \"/a/b\"},\n  \"folders\" : {\"/a\" : "
             "{\"seen\" : 12.5, \"items\" : "
             "[{\"path\":\"/a/b\",\"isFolder\":false,\"size\":1,\"modified\":2}]}}\n}",
         true},
        {"unicode escapes",
         "{\"anchor\":7,\"ids\":{\"" + id + "\":\"\\u002fa\\/b\"},\"folders\":{}}", true},
        {"no anchor", "{\"ids\":{\"" + id + "\":\"/a/b\"},\"folders\":{}}", false},
        {"no ids", "{\"anchor\":7,\"folders\":{}}", false},
        {"a folder without seen",
         "{\"anchor\":7,\"ids\":{\"" + id + "\":\"/a/b\"},\"folders\":{\"/a\":{\"items\":[]}}}",
         false},
        {"an item lacking a field",
         "{\"anchor\":7,\"ids\":{},\"folders\":{\"/a\":{\"seen\":1,\"items\":[{\"path\":\"/a/"
         "b\"}]}}}",
         false},
        {"anchor a text", "{\"anchor\":\"7\",\"ids\":{},\"folders\":{}}", false},
        {"not JSON", "{\"anchor\":7,", false},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(replaceFile(file, c.text));
        auto state = open();
        EXPECT_EQ(state->anchor(), c.loads ? "7" : "0") << c.what;
        EXPECT_EQ(state->path(id), c.loads ? std::optional<std::string>("/a/b") : std::nullopt)
            << c.what;
    }
}

TEST_F(DriveStateTest, IdentifiersAreNewRandomUuidsInEveryThreadAndAfterAFork) {
    const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    auto state = open();
    // Threads share the state and draw identifiers of their own at once.
    constexpr int kThreads = 4, kEach = 1500;
    std::vector<std::vector<std::string>> drawn(kThreads);
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i)
                    drawn[size_t(t)].push_back(i % 2 ? DriveState::newUuid()
                                                     : state->identifier("/t" + std::to_string(t) +
                                                                         "/" + std::to_string(i)));
            });
        for (auto& thread : threads) thread.join();
    }
    std::set<std::string> all;
    for (const auto& list : drawn)
        for (const auto& id : list) {
            EXPECT_TRUE(std::regex_match(id, uuid)) << id;
            all.insert(id);
        }
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));

    // A child process draws other identifiers than its parent does next.
    all.insert(DriveState::newUuid());
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string ids;
        for (int i = 0; i < 8; ++i) ids += DriveState::newUuid();
        ssize_t written = ::write(pipeEnds[1], ids.data(), ids.size());
        ::_exit(written == ssize_t(ids.size()) ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::string childIds;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        childIds.append(buffer, size_t(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(childIds.size(), 8u * 36);
    for (int i = 0; i < 8; ++i) all.insert(DriveState::newUuid());
    for (size_t at = 0; at < childIds.size(); at += 36)
        EXPECT_TRUE(all.insert(childIds.substr(at, 36)).second) << "the parent drew it too";
}

}  // namespace
}  // namespace drive_state_tests
}  // namespace pontil

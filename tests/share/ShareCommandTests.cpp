#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "PontilShare/ShareCommand.h"
#include "tests/support/Needs.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using Item = ShareCommand::Item;
using Kind = Item::Kind;

// ---------------------------------------------------------------- command line

TEST(ShareCommandArguments, KeepsEverythingInOrderAndUrlsAsTexts) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::vector<Item>> items;
    } cases[] = {
        {{"a.txt", "--url", "https://example.org/x", "--text", "hi", "b.txt"},
         std::vector<Item>{{Kind::file, "a.txt"},
                           {Kind::text, "https://example.org/x"},
                           {Kind::text, "hi"},
                           {Kind::file, "b.txt"}}},
        {{"--name", "notes.txt", "--text", "t", "--stdin"},
         std::vector<Item>{{Kind::text, "t"}, {Kind::standardInput, "notes.txt"}}},
        {{"--", "--text", "-"}, std::vector<Item>{{Kind::file, "--text"}, {Kind::file, "-"}}},
        {{}, std::vector<Item>{}},
        {{"--stdin"}, std::nullopt},
        {{"--name", "n"}, std::nullopt},
        {{"--stdin", "--stdin", "--name", "n"}, std::nullopt},
        {{"--text"}, std::nullopt},
        {{"--files", "a"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        std::string error;
        auto items = ShareCommand::parse(c.arguments, &error);
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(error.empty(), bool(c.items)) << error;
    }
}

// ---------------------------------------------------------------- gathering

class ShareCommandCollect : public ::testing::Test {
  protected:
    fs::path inbox() const { return folder.path() / "data/Pontil/Shares"; }
    fs::path attachments() const { return ShareRequest::attachments(inbox()); }
    fs::path file(const std::string& relative, const std::string& text) {
        auto path = folder.path() / "home" / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path;
    }
    // The folders in Attachments.
    size_t kept() const {
        std::error_code error;
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(attachments(), error)) ++n;
        return n;
    }
    // Each kept file lies alone in a folder named by an upper-case UUID
    // directly in Attachments, which the application accepts.
    void expectKept(const fs::path& path, const std::string& name) const {
        EXPECT_EQ(path.filename(), name);
        EXPECT_EQ(path.parent_path().parent_path(), attachments());
        auto id = path.parent_path().filename().string();
        EXPECT_EQ(id.size(), 36u);
        EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos) << id;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    }

    test::TempFolder folder;
};

ino_t inode(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST_F(ShareCommandCollect, OwnFilesAreLinkedOthersCopiedTextsKeptInOrder) {
    auto own = file("own.txt", "mine");
    auto other = file("other.txt", "theirs");
    if (::getuid() != 0) PONTIL_SKIP() << "root needed to give a file to another user";
    ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);

    auto request = ShareCollector(inbox()).collect({{Kind::file, own.string()},
                                                    {Kind::text, "https://example.org/a b"},
                                                    {Kind::file, other.string()},
                                                    {Kind::text, "hello"}},
                                                   -1);
    ASSERT_EQ(request.files.size(), 2u);
    expectKept(request.files[0], "own.txt");
    expectKept(request.files[1], "other.txt");
    EXPECT_NE(request.files[0].parent_path(), request.files[1].parent_path());
    EXPECT_EQ(inode(request.files[0]), inode(own)) << "the user's own file is linked";
    EXPECT_NE(inode(request.files[1]), inode(other)) << "another user's file is copied";
    EXPECT_EQ(test::readFile(request.files[1]), "theirs");
    EXPECT_EQ(request.texts, (std::vector<std::string>{"https://example.org/a b", "hello"}));

    // What the command hands over is what the application takes.
    auto url = request.save(inbox());
    auto taken = ShareRequest::take(url, inbox());
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->files.size(), 2u);
    EXPECT_EQ(taken->texts, request.texts);
}

TEST_F(ShareCommandCollect, LikeNamedFilesGetTwoFoldersAndKeepTheirNames) {
    auto first = file("a/report.pdf", "one");
    auto second = file("b/report.pdf", "two");
    auto request = ShareCollector(inbox()).collect({{Kind::file, first}, {Kind::file, second}}, -1);
    ASSERT_EQ(request.files.size(), 2u);
    expectKept(request.files[0], "report.pdf");
    expectKept(request.files[1], "report.pdf");
    EXPECT_NE(request.files[0], request.files[1]);
    EXPECT_EQ(test::readFile(request.files[0]), "one");
    EXPECT_EQ(test::readFile(request.files[1]), "two");
}

TEST_F(ShareCommandCollect, OnlyRegularFilesAreKeptAndNothingIsLeftOfTheRest) {
    auto folderArgument = folder.path() / "home/folder";
    fs::create_directories(folderArgument);
    auto fifo = folder.path() / "home/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> skipped;
    auto request = ShareCollector(inbox()).collect(
        {{Kind::file, folderArgument}, {Kind::file, fifo}, {Kind::file, folder.path() / "missing"}},
        -1, &skipped);
    EXPECT_TRUE(request.isEmpty());
    EXPECT_EQ(skipped.size(), 3u);
    EXPECT_EQ(kept(), 0u) << "no empty folder stays behind";
}

TEST_F(ShareCommandCollect, StandardInputIsKeptUnderItsCleanedNameInsideItsFolder) {
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    ASSERT_EQ(::write(pipe[1], "data", 4), 4);
    ::close(pipe[1]);
    auto request = ShareCollector(inbox()).collect({{Kind::standardInput, "../x"}}, pipe[0]);
    ::close(pipe[0]);
    ASSERT_EQ(request.files.size(), 1u);
    expectKept(request.files[0], "x");
    EXPECT_EQ(test::readFile(request.files[0]), "data");
    EXPECT_FALSE(fs::exists(attachments() / "x"));
    EXPECT_FALSE(fs::exists(inbox() / "x"));
}

// ---------------------------------------------------------------- the sweep

// Attachments on a file system of the test's own: tmpfs keeps birth times,
// ramfs does not.
class ShareCommandSweep : public ::testing::Test {
  protected:
    void mountAttachments(const char* type) {
        if (::getuid() != 0) PONTIL_SKIP() << "root needed to mount a file system";
        fs::create_directories(attachments());
        ASSERT_EQ(::mount(type, attachments().c_str(), type, 0, "mode=0700"), 0)
            << type << ": " << std::strerror(errno);
        mounted = true;
    }
    void TearDown() override {
        if (mounted) ::umount2(attachments().c_str(), MNT_DETACH);
    }
    fs::path inbox() const { return folder.path() / "Shares"; }
    fs::path attachments() const { return ShareRequest::attachments(inbox()); }
    // Seconds since the epoch as coreutils' stat reads them: %W birth (0
    // when unknown), %Y last modification.
    int64_t stamp(const fs::path& path, const char* format) {
        FILE* pipe = ::popen(("stat -c " + std::string(format) + " " + path.string()).c_str(), "r");
        char line[64] = {};
        if (!pipe) return -1;
        if (!std::fgets(line, sizeof line, pipe)) line[0] = 0;
        ::pclose(pipe);
        return std::atoll(line);
    }
    ShareCollector at(int64_t seconds) {
        return ShareCollector(inbox(), [seconds] {
            return ShareCollector::Clock::time_point(std::chrono::seconds(seconds));
        });
    }

    test::TempFolder folder;
    bool mounted = false;
};

TEST_F(ShareCommandSweep, RemovesFoldersBornMoreThanADayAgoWhateverTheirModification) {
    ASSERT_NO_FATAL_FAILURE(mountAttachments("tmpfs"));
    if (IsSkipped()) return;
    auto entry = attachments() / "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
    fs::create_directories(entry);
    std::ofstream(entry / "f") << "x";
    const int64_t born = stamp(entry, "%W");
    ASSERT_GT(born, 0) << "tmpfs keeps birth times";
    // Modified long ago: the birth time decides, not this.
    ASSERT_EQ(std::system(("touch -m -d @1000 " + entry.string()).c_str()), 0);

    at(born + 86'399).sweepOldAttachments();
    EXPECT_TRUE(fs::exists(entry));
    at(born + 86'401).sweepOldAttachments();
    EXPECT_FALSE(fs::exists(entry));
}

TEST_F(ShareCommandSweep, WithoutBirthTimesTheModificationDecidesAndNewFoldersStay) {
    ASSERT_NO_FATAL_FAILURE(mountAttachments("ramfs"));
    if (IsSkipped()) return;
    auto old = attachments() / "A";
    auto fresh = attachments() / "B";
    fs::create_directories(old);
    fs::create_directories(fresh);
    ASSERT_EQ(stamp(old, "%W"), 0) << "ramfs keeps no birth time";
    const int64_t now = stamp(fresh, "%Y");
    const int64_t modified = now - 100'000;
    ASSERT_EQ(
        std::system(("touch -m -d @" + std::to_string(modified) + " " + old.string()).c_str()), 0);
    ASSERT_EQ(stamp(old, "%Y"), modified);

    at(modified + 86'399).sweepOldAttachments();
    EXPECT_TRUE(fs::exists(old));
    EXPECT_TRUE(fs::exists(fresh));
    at(modified + 86'401).sweepOldAttachments();
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(fresh)) << "a folder made today stays";
}

TEST_F(ShareCommandSweep, CollectingSweepsFirstAndNoAttachmentsFolderIsNothingToDo) {
    at(0).sweepOldAttachments();
    EXPECT_FALSE(fs::exists(attachments()));
    fs::create_directories(attachments() / "old");
    ASSERT_EQ(std::system(("touch -m -d @1000 " + (attachments() / "old").string()).c_str()), 0);
    const int64_t born = stamp(attachments() / "old", "%W");
    // Whichever time the file system gives, a day after both is past.
    auto request = at(std::max<int64_t>(born, 1000) + 86'401).collect({{Kind::text, "t"}}, -1);
    EXPECT_FALSE(fs::exists(attachments() / "old"));
    EXPECT_EQ(request.texts, std::vector<std::string>{"t"});
}

}  // namespace
}  // namespace pontil

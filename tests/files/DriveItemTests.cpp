#include <gtest/gtest.h>

#include "Pontil/platform/GlobMimeTypes.h"
#include "PontilFiles/DriveItem.h"
#include "tests/files/FilesTestSupport.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace drive_item_tests {
namespace {

using test::file;
using test::folder;
using Item = PhoneDriveMessage::Item;

TEST(DriveItem, PropertiesFromTheEntry) {
    FakeMimeTypes types({{"txt", {"text/plain", "application/octet-stream"}},
                         {"", {"text/x-readme", "text/plain", "application/octet-stream"}},
                         {"mnt", {"inode/mount-point"}}});
    struct Case {
        Item entry;
        const char* type;
        std::optional<int64_t> size;
        const char* version;
    } cases[] = {
        // A folder has no size whatever the phone says; its version keeps it.
        {folder("/Docs", 1500), "inode/directory", std::nullopt, "0:1500"},
        {{"/Music", true, 4096, 1500}, "inode/directory", std::nullopt, "4096:1500"},
        {file("/a/notes.txt", 12, 1500), "text/plain", 12, "12:1500"},
        {file("/a/NOTES.TXT", 12, 1500), "text/plain", 12, "12:1500"},
        // No extension: the type the database gives the empty extension.
        {file("/a/README", 3, 0), "text/x-readme", 3, "3:0"},
        {file("/a/.profile", 3, 0), "text/x-readme", 3, "3:0"},
        {file("/a/x.qqqzz", 3, -5), "application/octet-stream", 3, "3:-5"},
        // A declared type that is no file data is shown as data.
        {file("/a/x.mnt", 3, 1), "application/octet-stream", 3, "3:1"},
    };
    for (const auto& c : cases) {
        DriveItem item(c.entry, "ID", "PARENT", types);
        EXPECT_EQ(item.itemIdentifier(), "ID");
        EXPECT_EQ(item.parentItemIdentifier(), "PARENT");
        EXPECT_EQ(item.filename(), c.entry.name()) << c.entry.path;
        EXPECT_EQ(item.contentType(), c.type) << c.entry.path;
        EXPECT_EQ(item.documentSize(), c.size) << c.entry.path;
        EXPECT_EQ(item.itemVersion(), c.version) << c.entry.path;
        EXPECT_EQ(item.capabilities(), 47u) << c.entry.path;
    }
    // Without a type for the empty extension: plain data.
    EXPECT_EQ(DriveItem(file("/README"), "I", "P", FakeMimeTypes({})).contentType(),
              "application/octet-stream");
}

TEST(DriveItem, ModificationDate) {
    FakeMimeTypes types({});
    struct Case {
        int64_t modified;
        std::optional<int64_t> millis;
    } cases[] = {{0, std::nullopt},
                 {-1, std::nullopt},
                 {1, 1},
                 {1500, 1500},
                 {1'700'000'000'123, 1'700'000'000'123}};
    for (const auto& c : cases) {
        auto date = DriveItem(file("/a", 1, c.modified), "I", "P", types).contentModificationDate();
        ASSERT_EQ(date.has_value(), c.millis.has_value()) << c.modified;
        if (date) {
            EXPECT_EQ(date->time_since_epoch().count(), *c.millis) << c.modified;
        }
    }
    auto date = DriveItem(file("/a", 1, 1500), "I", "P", types).contentModificationDate();
    EXPECT_EQ(std::chrono::duration<double>(date->time_since_epoch()).count(), 1.5);
}

TEST(DriveItem, RootIsPhone) {
    const auto& root = DriveItem::root();
    EXPECT_EQ(&root, &DriveItem::root());
    EXPECT_EQ(root.itemIdentifier(), DriveItem::kRootContainer);
    EXPECT_EQ(root.parentItemIdentifier(), DriveItem::kRootContainer);
    EXPECT_EQ(root.filename(), "Phone");
    EXPECT_EQ(root.contentType(), "inode/directory");
    EXPECT_EQ(root.documentSize(), std::nullopt);
    EXPECT_EQ(root.contentModificationDate(), std::nullopt);
    EXPECT_EQ(root.itemVersion(), "0:0");
    EXPECT_EQ(root.capabilities(), 47u);
    // Any entry given the root's identifier is the phone, type and version
    // still its own.
    DriveItem other(file("/notes.txt", 9, 20), std::string(DriveItem::kRootContainer), "P",
                    *test::someTypes());
    EXPECT_EQ(other.filename(), "Phone");
    EXPECT_EQ(other.contentType(), "text/plain");
    EXPECT_EQ(other.itemVersion(), "9:20");
}

TEST(DriveItem, ListingsKeepOnlyEntriesThatBelongInTheFolder) {
    struct Case {
        const char* folder;
        std::string path;
        bool kept;
    } cases[] = {
        {"/Docs", "/Docs/a.txt", true},
        {"/", "/a.txt", true},
        {"/Docs", "/Docs/.hidden", true},
        {"/Docs", "/Docs/a b", true},
        {"/Docs", "/Other/a.txt", false},
        {"/Docs", "/Docs/sub/a.txt", false},
        {"/Docs", "/Docs", false},
        {"/Docs", "/Docs/", false},
        {"/Docs", "/Docs/.", false},
        {"/Docs", "/Docs/..", false},
        {"/Docs", "/Docs/a.txt/", false},
        {"/Docs", "/Docs//a.txt", false},
        {"/Docs", "a.txt", false},
        {"/Docs", "", false},
        {"/", "/", false},
        {"/Docs", std::string("/Docs/a\0b", 9), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DriveItem::belongsIn(c.folder, file(c.path)), c.kept)
            << c.folder << " " << c.path;
    auto kept = DriveItem::listable(
        "/Docs", {file("/Docs/b"), file("/Docs/.."), file("/x/a"), file("/Docs/a")});
    EXPECT_EQ(kept, (std::vector{file("/Docs/b"), file("/Docs/a")}));
}

// The database reader on a small database of the test's own, for the
// rules the system's database may not show (the full comparison with Qt's
// reader runs where Qt is built).
TEST(DriveItemTypes, GlobRulesOnASmallDatabase) {
    test::TempFolder temp;
    auto mime = temp.path() / "mime";
    std::filesystem::create_directories(mime);
    std::ofstream(mime / "globs2") << "# comment\n"
                                      "50:application/x-compressed-tar:*.tar.gz\n"
                                      "50:application/gzip:*.gz\n"
                                      "50:text/x-c++src:*.C:cs\n"
                                      "50:text/x-csrc:*.c\n"
                                      "60:text/x-high:*.both\n"
                                      "50:text/x-low:*.both\n"
                                      "50:text/x-b:*.tie\n"
                                      "50:text/x-a:*.tie\n"
                                      "50:text/x-man:*.[1-9]\n"
                                      "50:text/x-makefile:file.mk\n"
                                      "50:inode/x-odd:*.odd\n"
                                      "80:text/x-heavy:*.z\n"
                                      "50:text/x-lz:*.lz\n";
    std::ofstream(mime / "subclasses") << "application/x-compressed-tar application/gzip\n"
                                          "text/x-c++src text/x-csrc\n";
    GlobMimeTypes types({mime});
    struct Case {
        const char* extension;
        std::vector<std::string> chain;
    } cases[] = {
        {"gz", {"application/gzip", "application/octet-stream"}},
        {"GZ", {"application/gzip", "application/octet-stream"}},
        // The longest pattern wins, and ancestors come nearest first.
        {"tar.gz",
         {"application/x-compressed-tar", "application/gzip", "application/octet-stream"}},
        // The name as written first: a case-sensitive pattern wins.
        {"C", {"text/x-c++src", "text/x-csrc", "text/plain", "application/octet-stream"}},
        {"c", {"text/x-csrc", "text/plain", "application/octet-stream"}},
        {"both", {"text/x-high", "text/plain", "application/octet-stream"}},
        {"tie", {"text/x-a", "text/plain", "application/octet-stream"}},
        {"3", {"text/x-man", "text/plain", "application/octet-stream"}},
        {"mk", {"text/x-makefile", "text/plain", "application/octet-stream"}},
        {"odd", {"inode/x-odd"}},
        // A longer suffix beats a heavier shorter one.
        {"lz", {"text/x-lz", "text/plain", "application/octet-stream"}},
        {"z", {"text/x-heavy", "text/plain", "application/octet-stream"}},
        {"qqq", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(types.forExtension(c.extension), c.chain) << c.extension;
    EXPECT_EQ(DriveItem::typeOf("x.tar.gz", types), "application/gzip");
    EXPECT_EQ(DriveItem::typeOf("x.odd", types), "application/octet-stream");
}

}  // namespace
}  // namespace drive_item_tests
}  // namespace pontil

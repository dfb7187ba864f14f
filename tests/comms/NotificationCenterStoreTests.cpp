// The notification database reader on fixture databases that Python's
// sqlite3 and plistlib write: when its file reads, what a row becomes,
// which rows it skips, and when it reads nothing at all.
#include <gtest/gtest.h>

#include <fstream>

#include "Pontil/comms/NotificationCenterStore.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

namespace fs = std::filesystem;
using Record = NotificationCenterStore::Record;

// Writes a fixture database at `file` from a JSON layout (see notification_db.py).
void writeDatabase(const fs::path& file, const std::string& layout) {
    fs::create_directories(file.parent_path());
    auto layoutFile = file.string() + ".json";
    std::ofstream(layoutFile) << layout;
    const std::string command = "/usr/bin/python3 " PONTIL_TEST_SCRIPTS "/notification_db.py '" +
                                file.string() + "' < '" + layoutFile + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::chrono::system_clock::time_point since2001(double seconds) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(978307200.0 + seconds)));
}

std::vector<int64_t> ids(const std::optional<std::vector<Record>>& records) {
    std::vector<int64_t> out;
    if (records)
        for (const auto& r : *records) out.push_back(r.id);
    return out;
}

class NotificationCenterStoreTest : public ::testing::Test {
  protected:
    fs::path observed() const { return runtime.path() / "Pontil/notifications.db"; }
    NotificationCenterStore store() const { return NotificationCenterStore(observed()); }

    test::TempFolder runtime;
};

constexpr char kThree[] = R"({"rows": [
  {"id": 1, "app": "org.gnome.Calculator", "date": 100.5, "req": {"titl": "Old", "body": "b1"}},
  {"id": 2, "app": "org.gnome.Calculator", "date": 300.25,
   "req": {"titl": "New", "subt": "Sub", "body": "b2"}},
  {"id": 3, "app": "firefox", "date": 200, "req": {"titl": "Mid", "body": "b3"}}]})";

TEST_F(NotificationCenterStoreTest, ReadsNewestFirstWithEveryField) {
    writeDatabase(observed(), kThree);
    auto records = store().read(100);
    ASSERT_TRUE(records);
    ASSERT_EQ(ids(records), (std::vector<int64_t>{2, 3, 1}));
    EXPECT_EQ((*records)[0],
              (Record{2, "org.gnome.Calculator", "New", "Sub", "b2", since2001(300.25)}));
    EXPECT_EQ((*records)[1].bundleId, "firefox");
}

TEST_F(NotificationCenterStoreTest, TheLimitIsBoundToTheQuery) {
    writeDatabase(observed(), kThree);
    EXPECT_EQ(ids(store().read(2)), (std::vector<int64_t>{2, 3}));
    EXPECT_EQ(ids(store().read(1)), (std::vector<int64_t>{2}));
}

TEST_F(NotificationCenterStoreTest, ReadsTheObserversFileOrNothing) {
    const std::string one =
        R"({"rows": [{"id": 9, "app": "a", "date": 1, "req": {"titl": "observed"}}]})";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<int64_t> expected;
        bool readable;
    } cases[] = {
        {"a database", [&] { writeDatabase(observed(), one); }, {9}, true},
        {"not a database",
         [&] {
             fs::create_directories(observed().parent_path());
             std::ofstream(observed()) << "these bytes are no SQLite database at all";
         },
         {},
         false},
        {"a folder", [&] { fs::create_directories(observed()); }, {}, false},
        {"missing", [] {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(runtime.path() / "Pontil");
        c.arrange();
        auto records = store().read(100);
        EXPECT_EQ(records.has_value(), c.readable);
        EXPECT_EQ(ids(records), c.expected);
    }
    EXPECT_FALSE(NotificationCenterStore("").read(100)) << "no observer, nothing to read";
}

TEST_F(NotificationCenterStoreTest, RowsThatDoNotDecodeAreSkipped) {
    writeDatabase(observed(), R"({"rows": [
      {"id": 1, "app": "a", "date": 1, "plist": {"other": {"titl": "no req"}}},
      {"id": 2, "app": "a", "date": 2, "plist": {"req": "not a dictionary"}},
      {"id": 3, "app": "a", "date": 3, "hex": "00112233"},
      {"id": 4, "app": "a", "date": 4},
      {"id": 5, "app": "a", "date": 5, "plist": ["a", "list"]},
      {"id": 6, "app": "a", "date": 6, "req": {"titl": "Only a title"}},
      {"id": 7, "app": "a", "date": 7, "req": {"titl": 7, "subt": ["x"], "body": "Kept"}},
      {"id": 8, "app": "a", "date": 8, "xml": {"req": {"titl": "From XML"}}}]})");
    auto records = store().read(100);
    ASSERT_TRUE(records);
    ASSERT_EQ(ids(records), (std::vector<int64_t>{8, 7, 6}));
    EXPECT_EQ((*records)[0].title, "From XML");
    // Texts that are not strings read as empty.
    EXPECT_EQ((*records)[1].title, "");
    EXPECT_EQ((*records)[1].subtitle, "");
    EXPECT_EQ((*records)[1].body, "Kept");
    EXPECT_EQ((*records)[2].title, "Only a title");
    EXPECT_EQ((*records)[2].subtitle, "");
    EXPECT_EQ((*records)[2].body, "");
}

TEST_F(NotificationCenterStoreTest, ATextWithANulInsideIsReadWhole) {
    // Any program may write the row; this one once stopped the process.
    writeDatabase(observed(), R"({"rows": [
      {"id": 1, "app": "a", "date": 1, "req": {"titl": "before\u0000après", "body": "é\u0000"}}]})");
    auto records = store().read(100);
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1u);
    // Non-ASCII texts are stored as UTF-16, whose NUL survives decoding.
    EXPECT_EQ((*records)[0].title, std::string("before\0après", 13));
    EXPECT_EQ((*records)[0].body, std::string("é\0", 3));
}

TEST_F(NotificationCenterStoreTest, AnEmptyDatabaseIsReadableAndEmpty) {
    writeDatabase(observed(), R"({"rows": []})");
    auto records = store().read(100);
    ASSERT_TRUE(records);
    EXPECT_TRUE(records->empty());
}

TEST_F(NotificationCenterStoreTest, AnotherSchemaOrAStepErrorReadsNothing) {
    writeDatabase(observed(), R"({"schema": "other", "rows": []})");
    EXPECT_FALSE(store().read(100));

    // The error comes after the two newer rows were returned: still nothing.
    fs::remove(observed());
    writeDatabase(observed(), R"({"schema": "failing", "rows": [
      {"id": 1, "app": "a", "date": 1, "req": {"titl": "fails"}},
      {"id": 2, "app": "a", "date": 2, "req": {"titl": "two"}},
      {"id": 3, "app": "a", "date": 3, "req": {"titl": "three"}}]})");
    EXPECT_FALSE(store().read(100));
    // Without the failing row in reach, the same database reads.
    EXPECT_EQ(ids(store().read(2)), (std::vector<int64_t>{3, 2}));
}

TEST_F(NotificationCenterStoreTest, AnOversizedBlobIsNotDecoded) {
    const std::string big(NotificationCenterStore::kMaxDataBytes, 'x');
    writeDatabase(observed(), R"({"rows": [
      {"id": 1, "app": "a", "date": 1, "req": {"titl": "big", "body": ")" +
                                  big + R"("}},
      {"id": 2, "app": "a", "date": 2, "req": {"titl": "small"}}]})");
    EXPECT_EQ(ids(store().read(100)), (std::vector<int64_t>{2}));
}

}  // namespace
}  // namespace pontil

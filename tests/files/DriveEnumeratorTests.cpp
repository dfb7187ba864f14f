#include <gtest/gtest.h>

#include "PontilFiles/DriveEnumerator.h"
#include "tests/files/FilesTestSupport.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace drive_enumerator_tests {
namespace {

using test::file;
using test::folder;
using Item = PhoneDriveMessage::Item;
using Items = std::vector<Item>;

// Plays the application: a listing or an error per folder, every request
// recorded.
class FakeClient final : public DriveClient {
  public:
    FakeClient() : DriveClient("phone-1", Options{"/nonexistent", kMaxReply}) {}

    DriveResult<PhoneDriveMessage::Reply> send(PhoneDriveMessage::Action action,
                                               const std::string& path,
                                               const std::optional<std::string>&,
                                               const std::optional<std::filesystem::path>&,
                                               const DriveCancel*) const override {
        std::lock_guard guard(lock_);
        requests_.push_back(path);
        EXPECT_EQ(action, PhoneDriveMessage::Action::list);
        if (down_) return DriveError{DriveError::serverUnreachable};
        auto failure = failures_.find(path);
        if (failure != failures_.end()) return failure->second;
        auto listing = listings_.find(path);
        if (listing == listings_.end()) return DriveError{DriveError::noSuchItem};
        PhoneDriveMessage::Reply reply;
        if (listing->second) reply.files = *listing->second;
        return reply;
    }

    // None: a reply without "files".
    void list(const std::string& path, std::optional<Items> items) {
        std::lock_guard guard(lock_);
        listings_[path] = std::move(items);
        failures_.erase(path);
    }
    void fail(const std::string& path, DriveError error) {
        std::lock_guard guard(lock_);
        failures_[path] = error;
    }
    void remove(const std::string& path) {
        std::lock_guard guard(lock_);
        listings_.erase(path);
    }
    void setDown(bool down) {
        std::lock_guard guard(lock_);
        down_ = down;
    }
    std::vector<std::string> takeRequests() {
        std::lock_guard guard(lock_);
        return std::exchange(requests_, {});
    }

  private:
    mutable std::mutex lock_;
    mutable std::vector<std::string> requests_;
    std::map<std::string, std::optional<Items>> listings_;
    std::map<std::string, DriveError> failures_;
    bool down_ = false;
};

// Everything an observer was told, in order, as text.
class Recorder final : public DriveEnumerator::ItemObserver,
                       public DriveEnumerator::ChangeObserver {
  public:
    void didEnumerateItems(std::vector<DriveItem> items) override {
        calls.push_back("items");
        batch = std::move(items);
    }
    void finishEnumerating() override { calls.push_back("end"); }
    void finishEnumeratingWithError(DriveError error) override {
        calls.push_back("error " + std::to_string(error.code));
    }
    void didUpdateItems(std::vector<DriveItem> items) override {
        calls.push_back("updated");
        updated = std::move(items);
    }
    void didDeleteItems(std::vector<std::string> identifiers) override {
        calls.push_back("deleted");
        deleted = std::move(identifiers);
    }
    void finishEnumeratingChanges(std::string anchor) override {
        calls.push_back("anchor " + anchor);
    }

    std::vector<std::string> names(const std::vector<DriveItem>& items) const {
        std::vector<std::string> out;
        for (const auto& item : items) out.push_back(item.filename());
        return out;
    }

    std::vector<std::string> calls;
    std::vector<DriveItem> batch, updated;
    std::vector<std::string> deleted;
};

using Calls = std::vector<std::string>;

class DriveEnumeratorTest : public ::testing::Test {
  protected:
    DriveEnumeratorTest() {
        DriveState::Options options;
        options.folder = temp_.path();
        options.clock = [this] { return clock_(); };
        options.types = test::someTypes();
        state_ = std::make_shared<DriveState>("phone-1", options);
    }
    DriveEnumerator enumerator(const std::string& container) {
        return DriveEnumerator(container, state_, client_);
    }
    Recorder items(const std::string& container) {
        Recorder recorder;
        enumerator(container).enumerateItems(recorder);
        return recorder;
    }
    Recorder changes(const std::string& container = std::string(DriveItem::kWorkingSet),
                     std::string_view anchor = "0") {
        Recorder recorder;
        enumerator(container).enumerateChanges(recorder, anchor);
        return recorder;
    }
    // Opens folders as the file manager does: the root, then each below.
    void open(const std::vector<std::string>& folders) {
        for (const auto& path : folders) items(state_->identifier(path));
        client_->takeRequests();
    }

    test::TempFolder temp_;
    test::SteppingClock clock_;
    std::shared_ptr<FakeClient> client_ = std::make_shared<FakeClient>();
    std::shared_ptr<DriveState> state_;
};

TEST_F(DriveEnumeratorTest, ItemsOfAFolderInOneBatch) {
    client_->list("/", Items{folder("/Docs"), file("/a.txt", 5)});
    client_->list("/Docs", Items{});
    client_->list("/Bare", std::nullopt);
    auto root = items(std::string(DriveItem::kRootContainer));
    EXPECT_EQ(root.calls, (Calls{"items", "end"}));
    EXPECT_EQ(root.names(root.batch), (std::vector<std::string>{"Docs", "a.txt"}));
    EXPECT_EQ(root.batch[1].itemIdentifier(), state_->identifier("/a.txt"));
    EXPECT_EQ(root.batch[1].parentItemIdentifier(), DriveItem::kRootContainer);
    EXPECT_EQ(root.batch[1].contentType(), "text/plain");
    EXPECT_EQ(state_->anchor(), "1");
    // An empty folder, and a reply without files: one empty batch each.
    for (const char* path : {"/Docs", "/Bare"}) {
        auto empty = items(state_->identifier(path));
        EXPECT_EQ(empty.calls, (Calls{"items", "end"})) << path;
        EXPECT_TRUE(empty.batch.empty()) << path;
    }
    EXPECT_EQ(client_->takeRequests(), (std::vector<std::string>{"/", "/Docs", "/Bare"}));
}

TEST_F(DriveEnumeratorTest, ItemsWithoutARequest) {
    auto workingSet = items(std::string(DriveItem::kWorkingSet));
    EXPECT_EQ(workingSet.calls, Calls{"end"});
    auto unknown = items("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    EXPECT_EQ(unknown.calls, Calls{"error -1005"});
    EXPECT_TRUE(client_->takeRequests().empty());
}

TEST_F(DriveEnumeratorTest, FailedListingIsTheErrorAndChangesNothing) {
    client_->list("/", Items{file("/a")});
    open({"/"});
    client_->fail("/", {DriveError::notAuthenticated});
    auto denied = items(std::string(DriveItem::kRootContainer));
    EXPECT_EQ(denied.calls, Calls{"error -1000"});
    EXPECT_EQ(state_->anchor(), "1");
    EXPECT_EQ(state_->cached("/a"), file("/a"));
}

TEST_F(DriveEnumeratorTest, FirstChangeWalkOfANewStateListsNothing) {
    auto walk = changes();
    EXPECT_EQ(walk.calls, Calls{"anchor 0"});
    EXPECT_TRUE(client_->takeRequests().empty());
    // A container without a path: nothing listed either.
    auto unknown = changes("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    EXPECT_EQ(unknown.calls, Calls{"anchor 0"});
    EXPECT_TRUE(client_->takeRequests().empty());
}

TEST_F(DriveEnumeratorTest, NothingChangedNothingReported) {
    client_->list("/", Items{folder("/Docs")});
    client_->list("/Docs", Items{file("/Docs/a.txt")});
    open({"/", "/Docs"});
    auto walk = changes();
    EXPECT_EQ(walk.calls, Calls{"anchor 2"});
    EXPECT_EQ(client_->takeRequests(), (std::vector<std::string>{"/Docs", "/"}));
}

TEST_F(DriveEnumeratorTest, ChangedFileIsUpdatedUnderItsIdentifier) {
    client_->list("/", Items{file("/a.txt", 5, 100), file("/b.txt", 1, 100)});
    open({"/"});
    auto id = state_->identifier("/a.txt");
    client_->list("/", Items{file("/a.txt", 6, 200), file("/b.txt", 1, 100)});
    auto walk = changes();
    EXPECT_EQ(walk.calls, (Calls{"updated", "anchor 2"}));
    ASSERT_EQ(walk.updated.size(), 1u);
    EXPECT_EQ(walk.updated[0].itemIdentifier(), id);
    EXPECT_EQ(walk.updated[0].itemVersion(), "6:200");
    // A folder's own change walk lists that folder alone.
    client_->list("/", Items{file("/a.txt", 7, 300), file("/b.txt", 1, 100)});
    auto own = changes(std::string(DriveItem::kRootContainer));
    EXPECT_EQ(own.calls, (Calls{"updated", "anchor 3"}));
    EXPECT_EQ(client_->takeRequests(), (std::vector<std::string>{"/", "/"}));
}

TEST_F(DriveEnumeratorTest, RemovedWatchedFolderIsDeletedAndStepsTheAnchor) {
    client_->list("/", Items{folder("/Docs"), folder("/Old")});
    client_->list("/Docs", Items{});
    client_->list("/Old", Items{file("/Old/x")});
    open({"/", "/Docs", "/Old"});
    auto old = state_->identifier("/Old");
    auto anchor = std::stoll(state_->anchor());
    // The phone no longer has /Old.
    client_->remove("/Old");
    client_->list("/", Items{folder("/Docs")});
    auto walk = changes();
    EXPECT_EQ(walk.calls, (Calls{"deleted", "anchor " + std::to_string(anchor + 1)}));
    EXPECT_EQ(walk.deleted, std::vector<std::string>{old});
    EXPECT_EQ(client_->takeRequests(), (std::vector<std::string>{"/Old", "/Docs", "/"}));
}

TEST_F(DriveEnumeratorTest, ApplicationDownGivesTheAnchorOnly) {
    client_->list("/", Items{file("/a")});
    open({"/"});
    client_->list("/", Items{file("/a", 2)});
    client_->setDown(true);
    auto walk = changes();
    EXPECT_EQ(walk.calls, Calls{"anchor 1"});
}

TEST_F(DriveEnumeratorTest, FailureMidWalkReportsWhatCameBefore) {
    std::vector<std::string> names{"/f1", "/f2", "/f3", "/f4", "/f5"};
    for (const auto& name : names) client_->list(name, Items{});
    // Listed last to first, so the walk (newest first) goes f1 to f5.
    open({"/f5", "/f4", "/f3", "/f2", "/f1"});
    for (const auto& name : names) client_->list(name, Items{file(name + "/new")});
    client_->fail("/f3", {DriveError::notAuthenticated});
    auto walk = changes();
    EXPECT_EQ(walk.calls, (Calls{"updated", "anchor 2"}));
    EXPECT_EQ(walk.names(walk.updated), (std::vector<std::string>{"new", "new"}));
    EXPECT_EQ(walk.updated[0].parentItemIdentifier(), state_->identifier("/f1"));
    EXPECT_EQ(walk.updated[1].parentItemIdentifier(), state_->identifier("/f2"));
    EXPECT_EQ(client_->takeRequests(), (std::vector<std::string>{"/f1", "/f2", "/f3"}));
}

TEST_F(DriveEnumeratorTest, AnchorArgumentChangesNothing) {
    client_->list("/", Items{file("/a")});
    open({"/"});
    int64_t size = 1;
    for (const char* anchor : {"0", "1", "999", "not a number"}) {
        client_->list("/", Items{file("/a", ++size)});
        auto walk = changes(std::string(DriveItem::kWorkingSet), anchor);
        EXPECT_EQ(walk.calls.front(), "updated") << anchor;
        EXPECT_EQ(client_->takeRequests(), std::vector<std::string>{"/"}) << anchor;
    }
    EXPECT_EQ(enumerator(std::string(DriveItem::kWorkingSet)).currentSyncAnchor(),
              state_->anchor());
}

TEST_F(DriveEnumeratorTest, HostileEntriesAreDropped) {
    Items hostile{file("/Docs/ok"),       file("/elsewhere"),
                  file("/Docs/sub/deep"), file("/Docs/.."),
                  file("/Docs/."),        file("/Docs/"),
                  file("/Docs//x"),       file(std::string("/Docs/a\0b", 9))};
    client_->list("/", Items{folder("/Docs")});
    client_->list("/Docs", Items{});
    open({"/", "/Docs"});
    client_->list("/Docs", hostile);
    auto listed = items(state_->identifier("/Docs"));
    EXPECT_EQ(listed.names(listed.batch), std::vector<std::string>{"ok"});
    EXPECT_EQ(state_->cached("/elsewhere"), std::nullopt);
    client_->list("/Docs", Items{});
    changes();
    client_->list("/Docs", hostile);
    auto walk = changes();
    EXPECT_EQ(walk.names(walk.updated), std::vector<std::string>{"ok"});
    // Nothing of them reached the state.
    auto text = test::readFile(state_->file());
    EXPECT_EQ(text.find("elsewhere"), std::string::npos);
    EXPECT_EQ(text.find("deep"), std::string::npos);
    EXPECT_EQ(text.find("\\u0000"), std::string::npos);
}

}  // namespace
}  // namespace drive_enumerator_tests
}  // namespace pontil

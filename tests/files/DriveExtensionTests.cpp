#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>

#include "PontilFiles/DriveExtension.h"
#include "tests/files/FilesTestSupport.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace drive_extension_tests {
namespace {

namespace fs = std::filesystem;
using test::file;
using test::folder;
using Action = PhoneDriveMessage::Action;
using Reply = PhoneDriveMessage::Reply;
using Item = PhoneDriveMessage::Item;
using Template = DriveExtension::Template;

// Plays the application: each request is recorded as "action path[ to]",
// answered by the handler the test set for its action (a listing per folder
// when none). An upload's staged file is read while the request is in
// flight, as the application reads it.
class FakeClient final : public DriveClient {
  public:
    using Handler = std::function<DriveResult<Reply>(const std::string& path)>;

    FakeClient() : DriveClient("phone-1", Options{"/nonexistent", kMaxReply}) {}

    DriveResult<Reply> send(Action action, const std::string& path,
                            const std::optional<std::string>& to,
                            const std::optional<fs::path>& staged,
                            const DriveCancel*) const override {
        std::lock_guard guard(lock_);
        std::string request = std::string(action.rawValue()) + " " + path;
        if (to) request += " " + *to;
        requests_.push_back(request);
        if (staged) {
            uploaded_ = test::readFile(*staged);
            stagedPath_ = *staged;
            struct stat info {};
            stagedMode_ = ::lstat(staged->c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
        }
        auto handler = handlers_.find(std::string(action.rawValue()));
        if (handler != handlers_.end()) return handler->second(path);
        if (action == Action::list) {
            auto listing = listings_.find(path);
            if (listing == listings_.end()) return DriveError{DriveError::noSuchItem};
            Reply reply;
            reply.files = listing->second;
            return reply;
        }
        return Reply{};
    }

    void list(const std::string& path, std::vector<Item> items) {
        std::lock_guard guard(lock_);
        listings_[path] = std::move(items);
    }
    void on(Action action, Handler handler) {
        std::lock_guard guard(lock_);
        handlers_[std::string(action.rawValue())] = std::move(handler);
    }
    std::vector<std::string> takeRequests() {
        std::lock_guard guard(lock_);
        return std::exchange(requests_, {});
    }
    std::string uploaded() const {
        std::lock_guard guard(lock_);
        return uploaded_;
    }
    unsigned stagedMode() const {
        std::lock_guard guard(lock_);
        return stagedMode_;
    }
    fs::path stagedPath() const {
        std::lock_guard guard(lock_);
        return stagedPath_;
    }

  private:
    mutable std::mutex lock_;
    mutable std::vector<std::string> requests_;
    mutable std::string uploaded_;
    mutable unsigned stagedMode_ = 0;
    mutable fs::path stagedPath_;
    std::map<std::string, std::vector<Item>> listings_;
    std::map<std::string, Handler> handlers_;
};

using Requests = std::vector<std::string>;

DriveResult<Reply> entryReply(Item entry) {
    Reply reply;
    reply.file = std::move(entry);
    return reply;
}

class DriveExtensionTest : public ::testing::Test {
  protected:
    DriveExtensionTest() {
        fs::create_directories(cache());
        fs::create_directories(downloads());
        DriveState::Options options;
        options.folder = temp_.path();
        options.clock = [this] { return clock_(); };
        options.types = test::someTypes();
        state_ = std::make_shared<DriveState>("phone-1", options);
        DriveExtension::Options extensionOptions;
        extensionOptions.folder = temp_.path();
        extensionOptions.cache = cache();
        extensionOptions.now = [] { return SysMillis(std::chrono::milliseconds(1'234'567)); };
        extension_ = std::make_unique<DriveExtension>(state_, client_, extensionOptions);
    }

    fs::path cache() const { return temp_ / "cache"; }
    fs::path downloads() const { return PhoneDriveMessage::downloads(temp_.path()); }
    fs::path uploads() const { return PhoneDriveMessage::uploads(temp_.path()); }
    static size_t filesIn(const fs::path& dir) {
        if (!fs::exists(dir)) return 0;
        return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }

    // The phone holds /Docs/a.txt and /Docs/Sub; the root and /Docs are
    // listed, as after a file manager opened them.
    void openDocs() {
        client_->list("/", {folder("/Docs")});
        client_->list("/Docs", {file("/Docs/a.txt", 5), folder("/Docs/Sub")});
        ASSERT_TRUE(extension_->children(std::string(DriveItem::kRootContainer)));
        ASSERT_TRUE(extension_->children(id("/Docs")));
        client_->takeRequests();
    }
    std::string id(const std::string& path) { return state_->identifier(path); }
    Template named(const std::string& parent, const std::string& name) {
        Template t;
        t.parentItemIdentifier = id(parent);
        t.filename = name;
        return t;
    }

    test::TempFolder temp_;
    test::SteppingClock clock_;
    std::shared_ptr<FakeClient> client_ = std::make_shared<FakeClient>();
    std::shared_ptr<DriveState> state_;
    std::unique_ptr<DriveExtension> extension_;
};

TEST_F(DriveExtensionTest, LooksUpTheRootAndCachedItemsWithoutTheApplication) {
    auto root = extension_->item(std::string(DriveItem::kRootContainer));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->filename(), "Phone");
    EXPECT_TRUE(client_->takeRequests().empty());

    openDocs();
    auto cached = extension_->lookup("/Docs/a.txt");
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->documentSize(), 5);
    EXPECT_TRUE(extension_->item(id("/Docs/Sub")));
    EXPECT_TRUE(client_->takeRequests().empty());
}

TEST_F(DriveExtensionTest, LooksUpAnUncachedItemInItsParentsFreshListing) {
    client_->list("/Music", {file("/Music/x.jpg", 9), file("/Music/y.jpg")});
    auto found = extension_->item(id("/Music/x.jpg"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->documentSize(), 9);
    EXPECT_EQ(found->contentType(), "image/jpeg");
    EXPECT_EQ(client_->takeRequests(), Requests{"list /Music"});

    // Not in the listing: noSuchItem, yet the listing was merged.
    auto missing = extension_->item(id("/Music/z.jpg"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, DriveError::noSuchItem);
    EXPECT_TRUE(state_->cached("/Music/y.jpg"));
    // An identifier the state never gave: at once.
    client_->takeRequests();
    EXPECT_EQ(extension_->item("5B5E7C0A-0000-4000-8000-000000000000").error().code,
              DriveError::noSuchItem);
    EXPECT_TRUE(client_->takeRequests().empty());
}

TEST_F(DriveExtensionTest, LookUpByPathMakesNoIdentifierForWhatIsMissing) {
    client_->list("/", {folder("/Docs")});
    ASSERT_FALSE(extension_->lookup("/Nothing"));
    EXPECT_FALSE(state_->encoded().find("/Nothing") != std::string::npos);
}

TEST_F(DriveExtensionTest, FetchMovesTheSavedFileIntoTheCacheUnderANewName) {
    openDocs();
    std::string savedPath;
    client_->on(Action::download, [&](const std::string& path) -> DriveResult<Reply> {
        savedPath = (downloads() / "0F1E2D3C-0000-4000-8000-000000000001").string();
        std::ofstream(savedPath) << "hello";
        Reply reply;
        reply.saved = savedPath;
        reply.file = file(path, 5, 2000);
        return reply;
    });
    DriveExtension::Progress progress;
    auto fetched = extension_->fetchContents(id("/Docs/a.txt"), progress);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(progress.completed, 1);
    EXPECT_EQ(progress.total, 1);
    EXPECT_EQ(fetched->file.parent_path(), cache());
    EXPECT_EQ(fetched->file.filename().string().size(), 36u);
    EXPECT_NE(fetched->file.filename(), fs::path(savedPath).filename());
    EXPECT_EQ(test::readFile(fetched->file), "hello");
    EXPECT_FALSE(fs::exists(savedPath));
    EXPECT_EQ(fetched->item.itemVersion(), "5:2000");
    EXPECT_EQ(client_->takeRequests(), Requests{"download /Docs/a.txt"});
}

// The application may name "Downloads" otherwise than this program does
// (its real path, where ours goes through a link): the very folder serves.
TEST_F(DriveExtensionTest, FetchTakesTheFileWhereverTheReplySpellsTheSameDownloadsFolder) {
    openDocs();
    const auto alias = temp_ / "alias";
    fs::create_directory_symlink(temp_.path(), alias);
    const auto spelt = PhoneDriveMessage::downloads(alias) / "0F1E2D3C-0000-4000-8000-000000000003";
    client_->on(Action::download, [&](const std::string& path) -> DriveResult<Reply> {
        std::ofstream(spelt) << "hello";
        Reply reply;
        reply.saved = spelt.string();
        reply.file = file(path, 5, 2000);
        return reply;
    });
    DriveExtension::Progress progress;
    auto fetched = extension_->fetchContents(id("/Docs/a.txt"), progress);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(test::readFile(fetched->file), "hello");
    EXPECT_FALSE(fs::exists(spelt));
}

TEST_F(DriveExtensionTest, FetchFailuresLeaveTheProgressAtZeroAndTheStateAsItWas) {
    openDocs();
    struct Case {
        const char* what;
        std::function<DriveResult<Reply>(const std::string&)> reply;
        DriveError::Code code;
    };
    Case cases[] = {
        {"offline", [](auto&) { return DriveError{DriveError::serverUnreachable}; },
         DriveError::serverUnreachable},
        {"no saved", [](auto& path) { return entryReply(file(path)); }, DriveError::noSuchItem},
        {"no file",
         [](auto&) {
             Reply reply;
             reply.saved = "/x";
             return DriveResult<Reply>(reply);
         },
         DriveError::noSuchItem},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        client_->on(Action::download, c.reply);
        auto before = state_->encoded();
        DriveExtension::Progress progress;
        auto fetched = extension_->fetchContents(id("/Docs/a.txt"), progress);
        ASSERT_FALSE(fetched);
        EXPECT_EQ(fetched.error().code, c.code);
        EXPECT_EQ(progress.completed, 0);
        EXPECT_EQ(state_->encoded(), before);
    }
    EXPECT_EQ(filesIn(cache()), 0u);
}

// A reply naming anything but a plain file directly in "Downloads" is
// refused, and the named file is neither moved nor removed.
TEST_F(DriveExtensionTest, FetchTouchesNoFileOutsideDownloads) {
    openDocs();
    auto outside = temp_ / "precious.txt";
    std::ofstream(outside) << "keep";
    fs::create_directories(downloads() / "deeper");
    std::ofstream(downloads() / "deeper" / "f") << "keep";
    fs::create_symlink(outside, downloads() / "link");
    fs::create_directories(downloads() / "dir");
    std::string saved;
    client_->on(Action::download, [&](const std::string& path) -> DriveResult<Reply> {
        Reply reply;
        reply.saved = saved;
        reply.file = file(path);
        return reply;
    });
    std::string names[] = {
        outside.string(),
        (downloads() / ".." / "precious.txt").string(),
        (downloads() / "deeper" / "f").string(),
        (downloads() / "link").string(),
        (downloads() / "dir").string(),
        "Downloads/relative",
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        saved = name;
        DriveExtension::Progress progress;
        auto fetched = extension_->fetchContents(id("/Docs/a.txt"), progress);
        ASSERT_FALSE(fetched);
        EXPECT_EQ(fetched.error().code, DriveError::fileWriteUnknown);
        EXPECT_EQ(progress.completed, 0);
    }
    EXPECT_EQ(test::readFile(outside), "keep");
    EXPECT_EQ(test::readFile(downloads() / "deeper" / "f"), "keep");
    EXPECT_TRUE(fs::is_symlink(downloads() / "link"));
    EXPECT_TRUE(fs::is_directory(downloads() / "dir"));
    EXPECT_EQ(filesIn(cache()), 0u);
}

TEST_F(DriveExtensionTest, FetchThatCannotMoveRemovesTheDownload) {
    openDocs();
    fs::remove_all(cache());  // nowhere to move to
    auto saved = downloads() / "0F1E2D3C-0000-4000-8000-000000000002";
    client_->on(Action::download, [&](const std::string& path) -> DriveResult<Reply> {
        std::ofstream(saved) << "x";
        Reply reply;
        reply.saved = saved.string();
        reply.file = file(path);
        return reply;
    });
    DriveExtension::Progress progress;
    ASSERT_FALSE(extension_->fetchContents(id("/Docs/a.txt"), progress));
    EXPECT_FALSE(fs::exists(saved));
}

TEST_F(DriveExtensionTest, CreatesFoldersAndTheExistingFolderIsSynthesised) {
    openDocs();
    client_->on(Action::folder,
                [](const std::string& path) { return entryReply(folder(path, 5000)); });
    Template made = named("/Docs", "New");
    made.contentType = std::string(DriveItem::kFolderType);
    auto created = extension_->createItem(made, std::nullopt);
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->isFolder());
    EXPECT_EQ(created->itemVersion(), "0:5000");
    EXPECT_TRUE(state_->cached("/Docs/New"));

    client_->on(Action::folder, [](auto&) {
        return DriveResult<Reply>(DriveError{DriveError::filenameCollision});
    });
    made.filename = "Old";
    auto existing = extension_->createItem(made, std::nullopt);
    ASSERT_TRUE(existing);
    EXPECT_TRUE(existing->isFolder());
    EXPECT_EQ(existing->itemVersion(), "0:1234567");

    client_->on(Action::folder, [](auto&) { return DriveResult<Reply>(Reply{}); });
    made.filename = "Bare";
    EXPECT_EQ(extension_->createItem(made, std::nullopt).error().code,
              DriveError::fileWriteUnknown);
    EXPECT_EQ(client_->takeRequests(),
              (Requests{"folder /Docs/New", "folder /Docs/Old", "folder /Docs/Bare"}));
}

TEST_F(DriveExtensionTest, CreatesFilesThroughAPrivateStagedCopyThatIsRemovedAfter) {
    openDocs();
    auto contents = temp_ / "local.txt";
    std::ofstream(contents) << "bytes";
    struct Case {
        const char* what;
        std::optional<fs::path> contents;
        std::function<DriveResult<Reply>(const std::string&)> reply;
        std::string uploaded;
        std::optional<DriveError::Code> error;
    };
    Case cases[] = {
        {"empty", std::nullopt, [](auto& path) { return entryReply(file(path, 0)); }, "", {}},
        {"contents", contents, [](auto& path) { return entryReply(file(path, 5)); }, "bytes", {}},
        {"denied", contents,
         [](auto&) { return DriveResult<Reply>(DriveError{DriveError::notAuthenticated}); },
         "bytes", DriveError::notAuthenticated},
        {"no entry", contents, [](auto&) { return DriveResult<Reply>(Reply{}); }, "bytes",
         DriveError::fileWriteUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        client_->on(Action::upload, c.reply);
        auto created = extension_->createItem(named("/Docs", "b.txt"), c.contents);
        EXPECT_EQ(client_->takeRequests(), Requests{"upload /Docs/b.txt"});
        EXPECT_EQ(client_->uploaded(), c.uploaded);
        EXPECT_EQ(client_->stagedMode(), 0600u);
        EXPECT_EQ(filesIn(uploads()), 0u);
        if (c.error) {
            ASSERT_FALSE(created);
            EXPECT_EQ(created.error().code, *c.error);
        } else {
            ASSERT_TRUE(created);
            EXPECT_EQ(created->filename(), "b.txt");
        }
    }
}

TEST_F(DriveExtensionTest, CreatesNoLinkOrPackageAndNothingInAnUnknownFolder) {
    openDocs();
    Template link = named("/Docs", "l");
    link.contentType = std::string(DriveExtension::kSymbolicLinkType);
    EXPECT_EQ(extension_->createItem(link, std::nullopt).error().code,
              DriveError::featureUnsupported);
    Template package = named("/Docs", "p.app");
    package.isPackage = true;
    EXPECT_EQ(extension_->createItem(package, std::nullopt).error().code,
              DriveError::featureUnsupported);
    link.parentItemIdentifier = "9B5E7C0A-0000-4000-8000-000000000000";
    EXPECT_EQ(extension_->createItem(link, std::nullopt).error().code, DriveError::noSuchItem);
    EXPECT_TRUE(client_->takeRequests().empty());
}

TEST_F(DriveExtensionTest, ModifySendsOnlyWhatChanged) {
    using F = DriveExtension::Field;
    auto contents = temp_ / "new.txt";
    std::ofstream(contents) << "new";
    struct Case {
        const char* what;
        std::string parent, name;
        unsigned fields;
        bool withContents;
        bool moveReplyHasEntry;
        Requests requests;
        std::string version;  // of the item handed back
    };
    Case cases[] = {
        {"rename",
         "/Docs",
         "c.txt",
         F::filename,
         false,
         true,
         {"move /Docs/a.txt /Docs/c.txt"},
         "7:3000"},
        {"rename, no entry back",
         "/Docs",
         "c.txt",
         F::filename,
         false,
         false,
         {"move /Docs/a.txt /Docs/c.txt"},
         "5:1000"},
        {"move to another folder",
         "/Docs/Sub",
         "a.txt",
         F::parentItemIdentifier,
         false,
         true,
         {"move /Docs/a.txt /Docs/Sub/a.txt"},
         "7:3000"},
        {"rename with contents",
         "/Docs",
         "c.txt",
         F::filename | F::contents,
         true,
         true,
         {"move /Docs/a.txt /Docs/c.txt", "upload /Docs/c.txt"},
         "3:4000"},
        {"contents only",
         "/Docs",
         "a.txt",
         F::contents,
         true,
         true,
         {"upload /Docs/a.txt"},
         "3:4000"},
        {"metadata only",
         "/Docs",
         "a.txt",
         F::contentModificationDate | F::extendedAttributes,
         false,
         true,
         {},
         "5:1000"},
        {"same path, name listed", "/Docs", "a.txt", F::filename, false, true, {}, "5:1000"},
        {"contents field, no file", "/Docs", "a.txt", F::contents, false, true, {}, "5:1000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        openDocs();
        client_->on(Action::move, [&](const std::string&) {
            return c.moveReplyHasEntry ? entryReply(file("/irrelevant", 7, 3000))
                                       : DriveResult<Reply>(Reply{});
        });
        client_->on(Action::upload,
                    [](const std::string& path) { return entryReply(file(path, 3, 4000)); });
        std::string identifier = id("/Docs/a.txt");
        Template changed = named(c.parent, c.name);
        changed.itemIdentifier = identifier;
        changed.documentSize = 5;
        changed.contentModificationDate = SysMillis(std::chrono::milliseconds(1000));
        auto result = extension_->modifyItem(
            changed, c.fields, c.withContents ? std::optional(contents) : std::nullopt);
        ASSERT_TRUE(result);
        EXPECT_EQ(client_->takeRequests(), c.requests);
        EXPECT_EQ(result->itemVersion(), c.version);
        // The identifier follows the item to its new path.
        EXPECT_EQ(state_->path(identifier), PhoneDriveMessage::join(c.parent, c.name));
        EXPECT_EQ(filesIn(uploads()), 0u);
    }
}

TEST_F(DriveExtensionTest, AFailedMoveUploadsNothingAndKeepsThePath) {
    openDocs();
    client_->on(Action::move, [](auto&) {
        return DriveResult<Reply>(DriveError{DriveError::filenameCollision});
    });
    auto contents = temp_ / "new.txt";
    std::ofstream(contents) << "new";
    std::string identifier = id("/Docs/a.txt");
    Template changed = named("/Docs", "c.txt");
    changed.itemIdentifier = identifier;
    auto result = extension_->modifyItem(
        changed, DriveExtension::Field::filename | DriveExtension::Field::contents, contents);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, DriveError::filenameCollision);
    EXPECT_EQ(client_->takeRequests(), Requests{"move /Docs/a.txt /Docs/c.txt"});
    EXPECT_EQ(state_->path(identifier), "/Docs/a.txt");
}

TEST_F(DriveExtensionTest, DeletesOneItemAndForgetsItOnlyOnSuccess) {
    openDocs();
    EXPECT_EQ(extension_->deleteItem(std::string(DriveItem::kRootContainer)).error().code,
              DriveError::noSuchItem);
    EXPECT_TRUE(client_->takeRequests().empty());

    client_->on(Action::delete_,
                [](auto&) { return DriveResult<Reply>(DriveError{DriveError::notAuthenticated}); });
    EXPECT_EQ(extension_->deleteItem(id("/Docs/a.txt")).error().code, DriveError::notAuthenticated);
    EXPECT_TRUE(state_->cached("/Docs/a.txt"));

    client_->on(Action::delete_, [](auto&) { return DriveResult<Reply>(Reply{}); });
    EXPECT_TRUE(extension_->deleteItem(id("/Docs/a.txt")));
    EXPECT_FALSE(state_->cached("/Docs/a.txt"));
    EXPECT_EQ(client_->takeRequests(), (Requests{"delete /Docs/a.txt", "delete /Docs/a.txt"}));
}

TEST_F(DriveExtensionTest, EnumeratorsForTheWorkingSetAndKnownFoldersOnly) {
    EXPECT_TRUE(extension_->enumerator(std::string(DriveItem::kWorkingSet)));
    EXPECT_TRUE(extension_->enumerator(std::string(DriveItem::kRootContainer)));
    EXPECT_EQ(extension_->enumerator("7B5E7C0A-0000-4000-8000-000000000000").error().code,
              DriveError::noSuchItem);
    EXPECT_TRUE(client_->takeRequests().empty());
}

// Every file found below `folder`, by its path under it.
std::vector<std::string> filesBelow(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        found.push_back(fs::relative(entry.path(), folder).string());
    std::sort(found.begin(), found.end());
    return found;
}

// The program holds its data folder from the start: a link put in the
// folder's place afterwards (to a folder another user can read) gets neither
// the state nor a staged upload, and the application is handed the staged
// copy by the name it can find.
TEST(FilesFolderTest, WritesOnlyInTheFolderCheckedAtTheStart) {
    test::TempFolder temp;
    const auto data = temp / "data";
    const auto other = temp / "other";
    fs::create_directories(other);
    auto opened = openFilesFolder(data / "Pontil" / "Files");
    ASSERT_TRUE(opened) << opened.error().description();
    fs::rename(data / "Pontil", data / "checked");
    fs::create_directory_symlink(other, data / "Pontil");

    DriveState::Options stateOptions;
    stateOptions.folder = *opened;
    stateOptions.types = test::someTypes();
    auto state = std::make_shared<DriveState>("phone-1", stateOptions);
    auto client = std::make_shared<FakeClient>();
    client->list("/", {});
    client->on(Action::upload, [](auto& path) { return entryReply(file(path, 0)); });
    DriveExtension::Options options;
    options.folder = *opened;
    options.cache = temp / "cache";
    DriveExtension extension(state, client, options);
    ASSERT_TRUE(extension.children(std::string(DriveItem::kRootContainer)));
    Template t;
    t.parentItemIdentifier = std::string(DriveItem::kRootContainer);
    t.filename = "new.txt";
    ASSERT_TRUE(extension.createItem(t, std::nullopt));

    const auto checked = data / "checked" / "Files";
    EXPECT_EQ(client->stagedPath().parent_path(), checked / "Uploads");
    EXPECT_EQ(filesBelow(other), std::vector<std::string>{});
    EXPECT_EQ(filesBelow(checked / "State").size(), 1u);
    if (opened->parent_path().parent_path() == "/proc/self/fd")
        ::close(std::stoi(opened->parent_path().filename().string()));
}

TEST(FilesFolderTest, RefusesADataFolderLinkedToAFolderOthersControl) {
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
    };
    const Case cases[] = {
        {"another user's", 65534, 0700},
        {"open for others to write", ::geteuid(), 0777},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.owner != ::geteuid() && ::geteuid() != 0) continue;  // only root gives folders away
        test::TempFolder temp;
        const auto theirs = temp / "theirs";
        fs::create_directories(theirs);
        ASSERT_EQ(::chmod(theirs.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(theirs.c_str(), c.owner, c.owner), 0);
        fs::create_directories(temp / "data");
        fs::create_directory_symlink(theirs, temp / "data" / "Pontil");
        auto opened = openFilesFolder(temp / "data" / "Pontil" / "Files");
        ASSERT_FALSE(opened);
        EXPECT_NE(opened.error().description().find("/data/Pontil"), std::string::npos)
            << opened.error().description();
        EXPECT_EQ(filesBelow(theirs), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace drive_extension_tests
}  // namespace pontil

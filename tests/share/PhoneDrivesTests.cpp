// The phone drives: the bridge's requests carried to a phone played by a
// second running instance, the domains against a fake manager and against
// the Linux manager, and the whole road from an independent client.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <regex>
#include <thread>

#include "Pontil/platform/MountDomainManager.h"
#include "Pontil/platform/Workspace.h"
#include "Pontil/platform/fake/CapturingLogSink.h"
#include "Pontil/platform/fake/FakeDomainManager.h"
#include "Pontil/share/PhoneDrives.h"
#include "tests/share/PhonePeerSupport.h"
#include "tests/support/Environment.h"
#include "tests/support/Needs.h"
#include "tests/support/TestFiles.h"

using namespace pontil;
using namespace pontil::test;
using namespace std::chrono_literals;
namespace pt = pontil::kit_test;
namespace fs = std::filesystem;
namespace Drive = pontil::PhoneDriveMessage;

namespace {

const std::string kThird = "cccccccccccccccccccccccccccccccc";

class PhoneDrivesPeer : public PhonePeerTest {
  protected:
    void SetUp() override {
        startPair();
        ASSERT_TRUE(toPhone);
        drives = makeDrives(domains);
    }
    std::shared_ptr<PhoneDrives> makeDrives(std::shared_ptr<DomainManager> manager,
                                            std::optional<fs::path> at = std::nullopt) {
        PhoneDrives::Options options;
        options.domains = std::move(manager);
        options.main = timers;
        options.folder = at ? *at : files();
        options.log = Log("drive", log);
        options.reveal = [this](const fs::path& root) { revealed.push_back(root); };
        return std::make_shared<PhoneDrives>(plugin, registry, options);
    }
    fs::path files() const { return folder.path() / "Files"; }
    fs::path uploads() const { return Drive::uploads(files()); }

    // Hands one request to the drives; the reply when it comes.
    std::shared_ptr<Mailbox<Drive::Reply>> request(Drive::Action action, const std::string& path,
                                                   std::optional<std::string> file = std::nullopt,
                                                   std::string phone = kDeviceBId) {
        auto replies = std::make_shared<Mailbox<Drive::Reply>>();
        drives->handle(Drive::Request{"token", phone, action, path, std::nullopt, file},
                       [replies](Drive::Reply reply) { replies->put(std::move(reply)); });
        return replies;
    }
    static Drive::Reply failed(std::string word) {
        Drive::Reply reply;
        reply.error = word;
        return reply;
    }
    // A third instance, connected to the computer and in its registry,
    // paired or not.
    std::shared_ptr<Device> third(bool paired) {
        other = launchRouted(
            kThird.c_str(),
            std::shared_ptr<const DeviceCertificate>(&pt::certs().stranger, [](auto*) {}),
            "c.json");
        other->start();
        connectOrThrow(*computer->lan, other->announced(), kLoopback);
        auto device = computer->device(1);
        if (paired) {
            device->requestPair();
            EXPECT_TRUE(other->codes.waitForCount(1));
            other->device(0)->accept();
            EXPECT_TRUE(eventuallyTrue([&] { return device->isPaired(); }));
        }
        registry->insert(device);
        return device;
    }
    void stage(const std::string& name, int64_t size = 1000) {
        fs::create_directories(uploads());
        pt::writeRandomFile(uploads() / name, size, 4);
    }

    std::shared_ptr<FakeDomainManager> domains = std::make_shared<FakeDomainManager>();
    std::shared_ptr<CapturingLogSink> log = std::make_shared<CapturingLogSink>();
    std::vector<fs::path> revealed;
    std::shared_ptr<RoutedInstance> other;
    std::shared_ptr<PhoneDrives> drives;
};

}  // namespace

// ---------------------------------------------------------------- handle

TEST_F(PhoneDrivesPeer, UnknownOrUnpairedPhoneIsOfflineAtOnce) {
    third(false);
    for (const auto& phone : {std::string("nobody"), kThird}) {
        auto reply = request(Drive::Action::list, "/", std::nullopt, phone);
        // At once: nothing went to any device that could answer later.
        ASSERT_EQ(reply->items().size(), 1u) << phone;
        EXPECT_EQ(reply->items()[0], failed("offline")) << phone;
    }
    auto listed = request(Drive::Action::list, "/first");
    ASSERT_TRUE(asked.waitForCount(1));
    EXPECT_EQ(asked.items()[0].request().path, "/first");
}

TEST_F(PhoneDrivesPeer, UploadsOnlyFromRegularFilesDirectlyInUploads) {
    stage("good");
    fs::create_directories(uploads() / "sub");
    pt::writeRandomFile(uploads() / "sub" / "deep", 10, 1);
    pt::writeRandomFile(folder / "secret", 10, 2);
    fs::create_symlink(folder / "secret", uploads() / "link");
    const std::vector<std::pair<const char*, std::optional<std::string>>> refused = {
        {"no file", std::nullopt},
        {"sub-folder", (uploads() / "sub" / "deep").string()},
        {"link in Uploads", (uploads() / "link").string()},
        {"climbs out", (uploads() / ".." / ".." / "secret").string()},
        {"relative", "Files/Uploads/good"},
        {"the folder itself", uploads().string()},
        {"missing", (uploads() / "gone").string()},
    };
    for (const auto& [name, file] : refused) {
        auto reply = request(Drive::Action::upload, "/x", file);
        ASSERT_EQ(reply->items().size(), 1u) << name;
        EXPECT_EQ(reply->items()[0], failed("invalid")) << name;
    }
    // "Uploads" itself a link to a folder holding a real file.
    fs::rename(uploads(), folder / "real-uploads");
    fs::create_directory_symlink(folder / "real-uploads", uploads());
    auto throughLink = request(Drive::Action::upload, "/x", (uploads() / "good").string());
    ASSERT_EQ(throughLink->items().size(), 1u);
    EXPECT_EQ(throughLink->items()[0], failed("invalid"));
    EXPECT_TRUE(asked.items().empty());
}

// The program holds its data folder checked and names it through the
// descriptor; the file system program knows the folder by its path. A
// staged upload named by its path is taken from the checked folder, and a
// download is named by the folder's real path, never by the descriptor.
TEST_F(PhoneDrivesPeer, WithTheFolderHeldFilesAreNamedByPathBothWays) {
    storage = folder / "phone";
    fs::create_directories(*storage);
    pt::writeRandomFile(*storage / "photo.jpg", 30'000, 6);
    stage("name", 70'000);
    const int held = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    drives = makeDrives(domains, fs::path("/proc/self/fd/" + std::to_string(held)) / "Files");
    auto up = request(Drive::Action::upload, "/up.bin", (uploads() / "name").string());
    ASSERT_TRUE(up->waitForCount(1));
    EXPECT_FALSE(up->items()[0].error) << *up->items()[0].error;
    EXPECT_EQ(pt::sha256Of(*storage / "up.bin"), pt::sha256Of(uploads() / "name"));

    auto down = request(Drive::Action::download, "/photo.jpg");
    ASSERT_TRUE(down->waitForCount(1));
    auto got = down->items()[0];
    ASSERT_FALSE(got.error) << *got.error;
    ASSERT_TRUE(got.saved);
    EXPECT_EQ(fs::path(*got.saved).parent_path(), fs::canonical(Drive::downloads(files())));
    EXPECT_EQ(pt::sha256Of(*got.saved), pt::sha256Of(*storage / "photo.jpg"));
    ::close(held);
}

TEST_F(PhoneDrivesPeer, UploadThroughADotDotPathStillDirectlyInsidePasses) {
    storage = folder / "phone";
    fs::create_directories(*storage);
    stage("name", 70'000);
    auto reply =
        request(Drive::Action::upload, "/up.bin", (uploads() / "x" / ".." / "name").string());
    ASSERT_TRUE(reply->waitForCount(1));
    auto got = reply->items()[0];
    EXPECT_FALSE(got.error) << *got.error;
    ASSERT_TRUE(got.file);
    EXPECT_EQ(got.file->path, "/up.bin");
    EXPECT_EQ(pt::sha256Of(*storage / "up.bin"), pt::sha256Of(uploads() / "name"));
}

TEST_F(PhoneDrivesPeer, DownloadsNameAUuidFileDirectlyInDownloads) {
    storage = folder / "phone";
    fs::create_directories(*storage);
    pt::writeRandomFile(*storage / "photo.jpg", 300'000, 6);
    std::ofstream(*storage / "empty.txt").close();
    for (const char* path : {"/photo.jpg", "/empty.txt"}) {
        auto reply = request(Drive::Action::download, path);
        ASSERT_TRUE(reply->waitForCount(1)) << path;
        auto got = reply->items()[0];
        ASSERT_FALSE(got.error) << path << " " << *got.error;
        ASSERT_TRUE(got.saved) << path;
        fs::path saved(*got.saved);
        EXPECT_EQ(saved.parent_path(), Drive::downloads(files())) << path;
        EXPECT_TRUE(
            std::regex_match(saved.filename().string(),
                             std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]"
                                        "{3}-[0-9A-F]{12}")))
            << saved;
        // The file is always there to take, empty when the phone sent no data.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(saved))) << path;
        EXPECT_EQ(pt::sha256Of(saved), pt::sha256Of(*storage / (path + 1))) << path;
        ASSERT_TRUE(got.file);
        EXPECT_EQ(got.file->path, path);
    }
}

TEST_F(PhoneDrivesPeer, RepliesCarryTheListingOrThePhonesWord) {
    auto listed = request(Drive::Action::list, "/DCIM");
    ASSERT_TRUE(asked.waitForCount(1));
    PhoneFiles::Answer entries;
    entries.files = {{"/DCIM/a.jpg", false, 12, 5}, {"/DCIM/Old", true, 0, -1}};
    answer(asked.items()[0], entries);
    ASSERT_TRUE(listed->waitForCount(1));
    Drive::Reply expected;
    expected.files = {{"/DCIM/a.jpg", false, 12, 5}, {"/DCIM/Old", true, 0, -1}};
    EXPECT_EQ(listed->items()[0], expected);

    size_t n = 1;
    for (auto word : PhoneFiles::Failure::allCases) {
        auto reply = request(Drive::Action::folder, "/New");
        ASSERT_TRUE(asked.waitForCount(++n));
        PhoneFiles::Answer refused;
        refused.failure = word;
        answer(asked.items().back(), refused);
        ASSERT_TRUE(reply->waitForCount(1));
        EXPECT_EQ(reply->items()[0], failed(std::string(PhoneFiles::Failure(word).rawValue())));
    }
    // No answer in time.
    auto silent = request(Drive::Action::delete_, "/x");
    ASSERT_TRUE(asked.waitForCount(++n));
    timers->advance(60s);
    ASSERT_EQ(silent->items().size(), 1u);
    EXPECT_EQ(silent->items()[0], failed("offline"));
}

// ---------------------------------------------------------------- domains

TEST_F(PhoneDrivesPeer, ShowAddsEachPhoneOncePerRunAndAgainAfterForget) {
    drives->show({{kDeviceBId, "Pixel"}, {kThird, "Tablet"}});
    drives->show({{kDeviceBId, "Pixel"}});
    EXPECT_EQ(domains->calls, (std::vector<std::string>{"add " + std::string(kDeviceBId),
                                                        "signal " + std::string(kDeviceBId),
                                                        "add " + kThird, "signal " + kThird}));
    EXPECT_EQ(domains->domains[kDeviceBId], "Pixel");
    domains->calls.clear();
    drives->forget(kDeviceBId);
    drives->forget("never-had-one");
    drives->show({{kDeviceBId, "Pixel"}});
    EXPECT_EQ(domains->calls, (std::vector<std::string>{"remove " + std::string(kDeviceBId),
                                                        "add " + std::string(kDeviceBId),
                                                        "signal " + std::string(kDeviceBId)}));
    // A failed addition is logged once and not tried again in this run.
    domains->calls.clear();
    domains->refuse.insert("dddddddddddddddddddddddddddddddd");
    drives->show({{"dddddddddddddddddddddddddddddddd", "Old phone"}});
    drives->show({{"dddddddddddddddddddddddddddddddd", "Old phone"}});
    EXPECT_EQ(domains->calls, std::vector<std::string>{"add dddddddddddddddddddddddddddddddd"});
    EXPECT_EQ(log->messages(LogLevel::error),
              std::vector<std::string>{"Could not add Old phone to Files: refused"});
}

TEST_F(PhoneDrivesPeer, PruneKeepsOnlyTheGivenIds) {
    for (auto id : {"a", "b", "c"}) domains->domains[id] = id;
    drives->show({{kDeviceBId, "Pixel"}});
    domains->calls.clear();
    drives->prune({"b", kDeviceBId});
    EXPECT_EQ(domains->calls, (std::vector<std::string>{"remove a", "remove c"}));
    EXPECT_EQ(drives->shownIds(), std::set<std::string>{kDeviceBId});
    domains->refuse.insert("b");
    drives->prune({});
    EXPECT_TRUE(domains->domains.count("b"));
    EXPECT_FALSE(domains->domains.count(kDeviceBId));
    EXPECT_EQ(log->messages(LogLevel::error),
              std::vector<std::string>{"Could not remove a phone from Files: refused"});
    // A registry that cannot be read removes nothing.
    domains->calls.clear();
    domains->listFails = true;
    drives->prune({});
    drives->forget("b");
    EXPECT_TRUE(domains->calls.empty());
}

TEST_F(PhoneDrivesPeer, RefreshSignalsShownPairedPhonesEveryMinute) {
    third(true);  // connected and paired, but never shown
    domains->refuse.insert(kDeviceBId);
    drives->start();
    drives->show({{kDeviceBId, "Pixel"}});  // its addition fails; still shown
    domains->calls.clear();
    timers->advance(59s);
    EXPECT_TRUE(domains->calls.empty());
    timers->advance(1s);
    EXPECT_EQ(domains->calls, std::vector<std::string>{"signal " + std::string(kDeviceBId)});
    // Unpaired now: no longer signalled.
    toPhone->unpair();
    ASSERT_TRUE(eventuallyTrue([&] { return !toPhone->isPaired(); }));
    timers->advance(60s);
    EXPECT_EQ(domains->calls.size(), 1u);
}

TEST_F(PhoneDrivesPeer, OpenRevealsARegisteredRootOnTheMainQueue) {
    drives->open(kDeviceBId);  // never had a domain
    drives->show({{kDeviceBId, "Pixel"}});
    drives->open(kDeviceBId);
    EXPECT_TRUE(revealed.empty());
    timers->runPending();
    EXPECT_EQ(revealed, std::vector<fs::path>{fs::path("/phones") / kDeviceBId});
}

// ---------------------------------------------------------------- the Linux manager

// The phones stand among the file manager's places under their names while
// their domains are registered; the user's own bookmarks stay untouched.
TEST(PhoneDrivesBookmarks, EachPhoneIsAPlaceUnderItsNameUntilItGoes) {
    test::TempFolder folder;
    const fs::path bookmarks = folder.path() / "config" / "gtk-3.0" / "bookmarks";
    MountDomainManager manager(folder.path() / "Files", MountDomainManager::spawnAndWait, {},
                               bookmarks);
    const std::string a(32, 'a'), b(32, 'b');
    auto place = [&](const std::string& id) { return fileUrl(manager.mounts() / id); };

    ASSERT_TRUE(manager.add({a, "Pixel 8"}));
    EXPECT_EQ(test::readFile(bookmarks), place(a) + " Pixel 8\n");
    struct stat info {};
    ASSERT_EQ(::stat(bookmarks.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    // The user's bookmarks, one with a label of its own, another without.
    test::writeFile(bookmarks,
                    test::readFile(bookmarks) + "file:///home/me/Music Music\nfile:///srv\n");
    ASSERT_TRUE(manager.add({b, "Tab\nlet"}));      // a label stays one line
    ASSERT_TRUE(manager.add({a, "Anna's Pixel"}));  // relabelled, not doubled
    EXPECT_EQ(test::readFile(bookmarks), "file:///home/me/Music Music\nfile:///srv\n" + place(b) +
                                             " Tab let\n" + place(a) + " Anna's Pixel\n");

    ASSERT_TRUE(manager.remove(a));
    ASSERT_TRUE(manager.remove(b));
    EXPECT_EQ(test::readFile(bookmarks), "file:///home/me/Music Music\nfile:///srv\n");
}

TEST(PhoneDrivesBookmarks, WithoutABookmarksFileNoneIsMade) {
    test::TempFolder folder;
    const fs::path bookmarks = folder.path() / "gtk-3.0" / "bookmarks";
    MountDomainManager manager(folder.path() / "Files", MountDomainManager::spawnAndWait, {},
                               bookmarks);
    // Removing what was never added writes nothing.
    ASSERT_TRUE(manager.remove(std::string(32, 'c')));
    EXPECT_FALSE(fs::exists(bookmarks));
    MountDomainManager unbookmarked(folder.path() / "Files");
    ASSERT_TRUE(unbookmarked.add({std::string(32, 'd'), "Pixel"}));
    EXPECT_FALSE(fs::exists(bookmarks));
}

// The user's own lines, one with a label, one without, a blank one, odd
// spacing, and a last line without its end.
const std::string kTheirs =
    "file:///home/me/Music Music\nfile:///srv\n\nsftp://host/x  two  spaces \nfile:///last";

// Where the bookmarks path leads: the file itself, or a link to it as a
// dotfiles manager makes (absolute, relative, through a second link, or to
// a file not made yet).
TEST(PhoneDrivesBookmarks, WrittenThroughALinkToItsFileWithEveryOtherLineAsItWas) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // link -> target
        bool held;  // the file is there, with the user's lines
    };
    const Case cases[] = {
        {"plain file", {}, true},
        {"absolute link", {{"bookmarks", "@/dotfiles/gtk-bookmarks"}}, true},
        {"relative link", {{"bookmarks", "../../dotfiles/gtk-bookmarks"}}, true},
        {"link to a link",
         {{"bookmarks", "@/dotfiles/current"}, {"@/dotfiles/current", "gtk-bookmarks"}},
         true},
        {"link to a file not made yet", {{"bookmarks", "@/dotfiles/gtk-bookmarks"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        const fs::path config = folder.path() / "config" / "gtk-3.0";
        const fs::path bookmarks = config / "bookmarks";
        const fs::path file =
            c.links.empty() ? bookmarks : folder.path() / "dotfiles/gtk-bookmarks";
        fs::create_directories(config);
        fs::create_directories(file.parent_path());
        auto at = [&](const std::string& name) {
            return name[0] == '@' ? folder.path() / name.substr(2) : config / name;
        };
        for (const auto& [link, target] : c.links) {
            const std::string to = target[0] == '@' ? at(target).string() : target;
            fs::create_symlink(to, at(link));
        }
        if (c.held) {
            test::writeFile(file, kTheirs);
            ::chmod(file.c_str(), 0640);
        }
        MountDomainManager manager(folder.path() / "Files", MountDomainManager::spawnAndWait, {},
                                   bookmarks);
        const std::string a(32, 'a'), b(32, 'b');
        const std::string place = fileUrl(manager.mounts() / a);
        const std::string theirs = c.held ? kTheirs + "\n" : "";

        ASSERT_TRUE(manager.add({a, "Pixel"}));
        EXPECT_EQ(test::readFile(file), theirs + place + " Pixel\n");
        for (const auto& [link, target] : c.links) {
            std::error_code error;
            EXPECT_EQ(fs::read_symlink(at(link), error).string(),
                      target[0] == '@' ? at(target).string() : target);
        }
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, c.held ? 0640u : 0644u);
        // Taking out what was never put in writes nothing.
        ASSERT_TRUE(manager.remove(b));
        EXPECT_EQ(test::readFile(file), theirs + place + " Pixel\n");
        ASSERT_TRUE(manager.remove(a));
        EXPECT_EQ(test::readFile(file), theirs);
        EXPECT_EQ(fs::is_symlink(bookmarks), !c.links.empty());
    }
}

// A link into a folder that is not there (a dotfiles folder moved away):
// no folder is made for it and nothing is written; the log says why, and
// the phone's domain is added all the same.
TEST(PhoneDrivesBookmarks, ALinkIntoAMissingFolderMakesNoFolderAndWritesNothing) {
    test::TempFolder folder;
    const fs::path config = folder.path() / "config" / "gtk-3.0";
    const fs::path bookmarks = config / "bookmarks";
    const fs::path gone = folder.path() / "dotfiles";
    fs::create_directories(config);
    fs::create_symlink(gone / "gtk" / "bookmarks", bookmarks);
    auto log = std::make_shared<CapturingLogSink>();
    Log::setProcessSink(log);
    MountDomainManager manager(folder.path() / "Files", MountDomainManager::spawnAndWait, {},
                               bookmarks);
    EXPECT_TRUE(manager.add({std::string(32, 'a'), "Pixel"}));
    EXPECT_TRUE(manager.remove(std::string(32, 'b')));
    Log::setProcessSink(nullptr);
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::is_symlink(bookmarks));
    EXPECT_EQ(manager.list()->size(), 1u);
    std::vector<std::string> said;
    for (const auto& line : log->lines())
        if (line.category == "files") said.push_back(line.message);
    EXPECT_EQ(said, std::vector<std::string>{
                        bookmarks.string() + " links to " + (gone / "gtk" / "bookmarks").string() +
                        ", whose folder does not exist; the phone is not kept there"});
}

// Bookmarks in a place another user controls, now: their gtk-3.0 folder,
// one others may write, or a link into their folder. Nothing is read from
// there or written there, the log says why, and the phone's domain is added
// all the same; in the user's own folder the phone is kept.
TEST(PhoneDrivesBookmarks, APlaceAnotherUserControlsIsNeitherReadNorWritten) {
    if (::geteuid() != 0) PONTIL_SKIP() << "needs root to play another user";
    constexpr uid_t kOther = 4244;
    enum class Kind { own, theirFolder, openFolder, linkIntoTheirFolder };
    const struct {
        const char* what;
        Kind kind;
    } cases[] = {
        {"the user's own folder", Kind::own},
        {"another user's folder", Kind::theirFolder},
        {"a folder others may write", Kind::openFolder},
        {"a link into another user's folder", Kind::linkIntoTheirFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        const fs::path config = folder.path() / "gtk-3.0", theirs = folder.path() / "theirs";
        const fs::path bookmarks = config / "bookmarks";
        fs::create_directories(config);
        fs::create_directories(theirs);
        const fs::path held =
            c.kind == Kind::linkIntoTheirFolder ? theirs / "bookmarks" : bookmarks;
        test::writeFile(held, kTheirs);
        if (c.kind == Kind::linkIntoTheirFolder) fs::create_symlink(held, bookmarks);
        ASSERT_EQ(::chown(theirs.c_str(), kOther, kOther), 0);
        ASSERT_EQ(::chown(held.c_str(), kOther, kOther), 0);
        if (c.kind == Kind::own) {
            ASSERT_EQ(::chown(held.c_str(), 0, 0), 0);
        }
        if (c.kind == Kind::theirFolder) {
            ASSERT_EQ(::chown(config.c_str(), kOther, kOther), 0);
        }
        if (c.kind == Kind::openFolder) {
            ASSERT_EQ(::chown(held.c_str(), 0, 0), 0);
            ASSERT_EQ(::chmod(config.c_str(), 0777), 0);
        }
        auto log = std::make_shared<CapturingLogSink>();
        Log::setProcessSink(log);
        MountDomainManager manager(folder.path() / "Files", MountDomainManager::spawnAndWait, {},
                                   bookmarks);
        const std::string a(32, 'a');
        EXPECT_TRUE(manager.add({a, "Pixel"}));
        Log::setProcessSink(nullptr);
        EXPECT_EQ(manager.list()->size(), 1u);
        const bool kept = c.kind == Kind::own;
        EXPECT_EQ(test::readFile(held),
                  kept ? kTheirs + "\n" + fileUrl(manager.mounts() / a) + " Pixel\n" : kTheirs);
        bool said = false;
        for (const auto& line : log->lines())
            said = said || (line.category == "files" &&
                            line.message.find("the phone is not kept there") != std::string::npos);
        EXPECT_EQ(said, !kept);
    }
}

// Runs `work` on a thread without the overrides that let root read any
// file (capabilities are a thread's own), so a file its mode keeps from
// being read cannot be read there, as its owner could not read it.
void withoutReadOverrides(const std::function<void()>& work) {
    std::thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        ASSERT_EQ(::syscall(SYS_capget, &header, data), 0) << std::strerror(errno);
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            data[cap / 32].effective &= ~(1u << (cap % 32));
        ASSERT_EQ(::syscall(SYS_capset, &header, data), 0) << std::strerror(errno);
        work();
    }).join();
}

// Something stands where the bookmarks are that cannot be read whole: it
// stays as it was, and the domain is added all the same.
TEST(PhoneDrivesBookmarks, WhatCouldNotBeReadWholeIsNeverWrittenOver) {
    for (const bool folderInPlace : {false, true}) {
        SCOPED_TRACE(folderInPlace ? "a folder in its place" : "a file its mode keeps closed");
        test::TempFolder folder;
        const fs::path bookmarks = folder.path() / "gtk-3.0" / "bookmarks";
        if (folderInPlace) {
            fs::create_directories(bookmarks);
            test::writeFile(bookmarks / "inside", kTheirs);
        } else {
            test::writeFile(bookmarks, kTheirs);
            ::chmod(bookmarks.c_str(), 0);
        }
        MountDomainManager manager(folder.path() / "Files", MountDomainManager::spawnAndWait, {},
                                   bookmarks);
        withoutReadOverrides([&] {
            if (!folderInPlace) {
                // The case is real: this thread cannot read the file.
                const int fd = ::open(bookmarks.c_str(), O_RDONLY);
                EXPECT_LT(fd, 0);
                if (fd >= 0) ::close(fd);
            }
            EXPECT_TRUE(manager.add({std::string(32, 'a'), "Pixel"}));
            EXPECT_TRUE(manager.remove(std::string(32, 'b')));
        });
        struct stat info {};
        ASSERT_EQ(::stat(bookmarks.c_str(), &info), 0);
        if (folderInPlace) {
            EXPECT_TRUE(S_ISDIR(info.st_mode));
            EXPECT_EQ(test::readFile(bookmarks / "inside"), kTheirs);
        } else {
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_mode & 0777, 0u);
            EXPECT_EQ(test::readFile(bookmarks), kTheirs);
        }
        EXPECT_EQ(manager.list()->size(), 1u);
    }
}

TEST_F(PhoneDrivesPeer, LinuxManagerKeepsItsRegistryAcrossRunsForPrune) {
    auto manager = std::make_shared<MountDomainManager>(files());
    drives = makeDrives(manager);
    drives->show({{kDeviceBId, "Pixel"}, {kThird, "Tablet"}});
    auto registry = manager->registryFile();
    struct stat info {};
    ASSERT_EQ(::stat(registry.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(manager->mounts().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The next run: a new manager reads what the last one wrote.
    auto again = std::make_shared<MountDomainManager>(files());
    drives = makeDrives(again);
    auto listed = again->list();
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed,
              (std::vector<DomainManager::Domain>{{kDeviceBId, "Pixel"}, {kThird, "Tablet"}}));
    drives->prune({kDeviceBId});
    EXPECT_EQ(*again->list(), (std::vector<DomainManager::Domain>{{kDeviceBId, "Pixel"}}));
    EXPECT_FALSE(fs::exists(again->mounts() / kThird));
    EXPECT_TRUE(fs::is_directory(again->mounts() / kDeviceBId));
    drives->open(kDeviceBId);
    timers->runPending();
    EXPECT_EQ(revealed, std::vector<fs::path>{again->mounts() / kDeviceBId});
}

TEST(PhoneDrivesLinuxManager, MountPointsAreNamedByCheckedIdsOnly) {
    TempFolder temp;
    MountDomainManager manager(temp.path() / "Files");
    const std::string id = "0123456789abcdef0123456789ABCDEF_12";
    ASSERT_TRUE(manager.add({id, "../x/y"}));
    EXPECT_TRUE(fs::is_directory(manager.mounts() / id));
    EXPECT_EQ(manager.rootLocation(id), manager.mounts() / id);
    // Nothing named after the label anywhere.
    for (const auto& entry : fs::recursive_directory_iterator(temp.path()))
        EXPECT_TRUE(entry.path().filename() != "x" && entry.path().filename() != "y")
            << entry.path();

    for (const std::string& bad : std::vector<std::string>{
             "short", "../../../../tmp/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", std::string(39, 'a'),
             std::string(31, 'a'), std::string(32, 'a') + "-"}) {
        EXPECT_FALSE(manager.add({bad, "phone"})) << bad;
        EXPECT_FALSE(manager.rootLocation(bad)) << bad;
    }
    EXPECT_EQ(manager.list()->size(), 1u);
    // A damaged registry reads as an error, and is not overwritten by adding.
    std::ofstream(manager.registryFile()) << "{not json";
    EXPECT_FALSE(manager.list());
    EXPECT_FALSE(manager.add({std::string(32, 'b'), "other"}));
}

TEST(PhoneDrivesLinuxManager, RemovingUnmountsWhatIsMountedThere) {
    if (::geteuid() != 0) PONTIL_SKIP() << "mounting needs root";
    TempFolder temp;
    std::vector<std::vector<std::string>> ran;
    bool unmounts = false;
    MountDomainManager manager(temp.path() / "Files", [&](const std::vector<std::string>& args) {
        ran.push_back(args);
        return unmounts && ::umount2(args.back().c_str(), MNT_DETACH) == 0;
    });
    const std::string id(32, 'e');
    ASSERT_TRUE(manager.add({id, "Phone"}));
    auto point = manager.mounts() / id;
    // Not mounted: nothing to unmount.
    ASSERT_TRUE(manager.remove(id));
    EXPECT_TRUE(ran.empty());
    EXPECT_FALSE(fs::exists(point));

    ASSERT_TRUE(manager.add({id, "Phone"}));
    ASSERT_EQ(::mount("pontil-test", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k"), 0)
        << std::strerror(errno);
    EXPECT_TRUE(MountDomainManager::isMountPoint(point));
    // An unmount that fails keeps the domain.
    EXPECT_FALSE(manager.remove(id));
    EXPECT_EQ(manager.list()->size(), 1u);
    unmounts = true;
    EXPECT_TRUE(manager.remove(id));
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[1], (std::vector<std::string>{"fusermount3", "-u", point.string()}));
    EXPECT_FALSE(MountDomainManager::isMountPoint(point));
    EXPECT_TRUE(manager.list()->empty());
    if (MountDomainManager::isMountPoint(point)) ::umount2(point.c_str(), MNT_DETACH);
}

// ---------------------------------------------------------------- end to end

// The phone shown as paired mounts its storage with the real file system
// program, read through the whole road to the phone; forgetting it, as
// unpairing does, unmounts it.
TEST_F(PhoneDrivesPeer, APairedPhoneIsMountedAndForgettingItUnmounts) {
    if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0)
        PONTIL_SKIP() << "mounting needs root and /dev/fuse";
    if (runCommand("fusermount3 -V").status != 0) PONTIL_SKIP() << "needs fusermount3";
    // The file system finds the bridge under the data folder and keeps its
    // copies under the cache folder: both the test's own.
    const fs::path data = folder.path() / "xdg";
    const fs::path files = data / "Pontil" / "Files";
    test::EnvironmentChanges environment;
    environment.set("XDG_DATA_HOME", data);
    environment.set("XDG_CACHE_HOME", folder.path() / "cache");
    storage = folder / "phone";
    fs::create_directories(*storage / "DCIM");
    pt::writeRandomFile(*storage / "photo.jpg", 300'007, 3);
    auto manager = std::make_shared<MountDomainManager>(files, MountDomainManager::spawnAndWait,
                                                        fs::path(PONTIL_FILES_PROGRAM));
    drives = makeDrives(manager, files);
    drives->start();
    ASSERT_TRUE(eventuallyTrue([&] { return Drive::load(files).has_value(); }));

    drives->show({{kDeviceBId, "Pixel"}});
    auto point = manager->mounts() / kDeviceBId;
    ASSERT_TRUE(eventuallyTrue([&] { return MountDomainManager::isMountPoint(point); }));
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(point, error))
        names.push_back(entry.path().filename());
    std::string logged;
    for (const auto& line : log->lines()) logged += line.message + "\n";
    EXPECT_FALSE(error) << error.message() << "\n" << logged;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DCIM", "photo.jpg"}));
    EXPECT_EQ(pt::sha256Of(point / "photo.jpg"), pt::sha256Of(*storage / "photo.jpg"));

    drives->forget(kDeviceBId);
    EXPECT_FALSE(MountDomainManager::isMountPoint(point));
    EXPECT_TRUE(manager->list()->empty());
}

TEST_F(PhoneDrivesPeer, IndependentClientGoesThroughBridgeDrivesPluginAndPhone) {
    storage = folder / "phone";
    fs::create_directories(*storage / "DCIM");
    pt::writeRandomFile(*storage / "photo.jpg", 2'000'003, 8);
    pt::writeRandomFile(folder / "to-send", 1'500'001, 9);
    fs::create_directories(folder / "work");
    drives->start();
    ASSERT_TRUE(eventuallyTrue([&] { return Drive::load(files()).has_value(); }));

    auto client = "/usr/bin/python3 " + scriptPath("drive_files_client.py") + " " +
                  files().string() + " " + kDeviceBId + " " + (folder / "work").string() + " ";
    auto run = runCommand(client + (folder / "to-send").string());
    ASSERT_EQ(run.status, 0) << run.output;
    std::istringstream lines(run.output);
    std::string list, download, upload;
    std::getline(lines, list);
    std::getline(lines, download);
    std::getline(lines, upload);
    auto listed = Drive::decodeReply(list);
    ASSERT_TRUE(listed) << list;
    Drive::Reply expected;
    expected.files = {{"/DCIM", true, 0, 1000}, {"/photo.jpg", false, 2'000'003, 1000}};
    EXPECT_EQ(*listed, expected);
    auto downloaded = Drive::decodeReply(download);
    ASSERT_TRUE(downloaded && downloaded->saved) << download;
    EXPECT_EQ(pt::sha256Of(folder / "work" / "downloaded"), pt::sha256Of(*storage / "photo.jpg"));
    auto uploaded = Drive::decodeReply(upload);
    ASSERT_TRUE(uploaded && uploaded->file && !uploaded->error) << upload;
    EXPECT_EQ(pt::sha256Of(*storage / "uploaded.bin"), pt::sha256Of(folder / "to-send"));
    EXPECT_TRUE(fs::is_empty(uploads()));

    // The phone gone from the registry, as when its link closes.
    registry->remove(toPhone);
    auto gone = runCommand(client);
    ASSERT_EQ(gone.status, 0) << gone.output;
    EXPECT_EQ(gone.output, "{\"error\":\"offline\"}\n{\"error\":\"offline\"}\n");
}

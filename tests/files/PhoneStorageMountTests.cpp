#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "Pontil/platform/MountDomainManager.h"
#include "Pontil/platform/fake/CapturingLogSink.h"
#include "Pontil/share/PhoneDriveBridge.h"
#include "PontilKit/base/EventLoopGroup.h"
#include "tests/kit/LinkTestSupport.h"
#include "tests/support/Environment.h"
#include "tests/support/Needs.h"
#include "tests/support/Spawn.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace phone_storage_mount_tests {
namespace {

namespace fs = std::filesystem;
namespace Drive = PhoneDriveMessage;
using namespace std::chrono_literals;
using test::establishedOn;

constexpr const char* kPhone = "0123456789abcdef0123456789abcdef";

template <class Condition>
bool eventually(Condition condition, std::chrono::seconds limit = 30s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

// The real app-side bridge and mount manager, with a handler playing the
// phone from a folder (`phone()`), each request recorded as "action path".
class PhoneStorageMountTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0 ||
            test::runQuietly({"fusermount3", "-V"}) != 0)
            PONTIL_SKIP() << "needs root, /dev/fuse and fusermount3";
        fs::create_directories(phone());
        environment_.set("XDG_DATA_HOME", temp_ / "data");
        environment_.set("XDG_CACHE_HOME", temp_ / "cache");
        PhoneDriveBridge::Options options;
        options.folder = folder();
        options.log = Log("drive", log_);
        bridge_ = PhoneDriveBridge::create(loops_.loop(0), options);
        bridge_->setHandler([this](Drive::Request r, PhoneDriveBridge::ReplyFunction done) {
            if (holdDownloads_ && r.action == Drive::Action::download) {
                std::lock_guard guard(lock_);
                held_.push_back(std::move(done));
                return;
            }
            done(answer(r));
        });
        bridge_->start();
        ASSERT_TRUE(eventually([&] { return Drive::load(folder()).has_value(); }));
        manager_ = std::make_unique<MountDomainManager>(folder(), MountDomainManager::spawnAndWait,
                                                        fs::path(PONTIL_FILES_PROGRAM));
        ASSERT_TRUE(manager_->add({kPhone, "Pixel"}));
        ASSERT_TRUE(eventually([&] { return MountDomainManager::isMountPoint(mount()); }));
    }
    void TearDown() override {
        if (manager_) (void)manager_->remove(kPhone);
    }

    fs::path folder() const { return temp_ / "data" / "Pontil" / "Files"; }
    const time_t startedAt_ = ::time(nullptr);
    fs::path phone() const { return temp_ / "phone"; }
    fs::path mount() const { return manager_->mounts() / kPhone; }
    std::vector<std::string> takeRequests() {
        std::lock_guard guard(lock_);
        return std::exchange(requests_, {});
    }

    Drive::Item entry(const std::string& path) {
        fs::path local = phone() / path.substr(1);
        bool dir = fs::is_directory(local);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      fs::last_write_time(local).time_since_epoch())
                      .count();
        // file_time_type's epoch is not 1970's; stat gives the real one.
        struct stat info {};
        ::stat(local.c_str(), &info);
        ms = int64_t(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
        return {path, dir, dir ? 0 : int64_t(info.st_size), ms};
    }

    Drive::Reply answer(const Drive::Request& r) {
        {
            std::lock_guard guard(lock_);
            requests_.push_back(std::string(r.action.rawValue()) + " " + r.path);
        }
        Drive::Reply reply;
        if (offline_) {
            reply.error = "offline";
            return reply;
        }
        fs::path local = phone() / r.path.substr(1);
        std::error_code ec;
        using A = Drive::Action;
        if (r.action == A::list) {
            if (!fs::is_directory(local)) return error("missing");
            std::vector<Drive::Item> files;
            for (const auto& e : fs::directory_iterator(local))
                files.push_back(entry(Drive::join(r.path, e.path().filename().string())));
            reply.files = files;
        } else if (r.action == A::download) {
            if (!fs::is_regular_file(local)) return error("missing");
            fs::create_directories(Drive::downloads(folder()));
            auto saved = Drive::downloads(folder()) / ("D-" + std::to_string(++counter_));
            fs::copy_file(local, saved);
            reply.saved = savedOverride_.empty() ? saved.string() : savedOverride_;
            reply.file = entry(r.path);
        } else if (r.action == A::upload) {
            if (!r.file || fs::path(*r.file).parent_path() != Drive::uploads(folder()))
                return error("invalid");
            fs::copy_file(*r.file, local, fs::copy_options::overwrite_existing);
            reply.file = entry(r.path);
        } else if (r.action == A::folder) {
            if (fs::exists(local)) return error("exists");
            fs::create_directory(local);
            reply.file = entry(r.path);
        } else if (r.action == A::move) {
            fs::rename(local, phone() / r.to->substr(1), ec);
            if (ec) return error("failed");
            reply.file = entry(*r.to);
        } else {
            fs::remove_all(local, ec);
        }
        return reply;
    }
    static Drive::Reply error(std::string text) {
        Drive::Reply reply;
        reply.error = std::move(text);
        return reply;
    }

    test::TempFolder temp_;
    test::EnvironmentChanges environment_;
    std::shared_ptr<CapturingLogSink> log_ = std::make_shared<CapturingLogSink>();
    EventLoopGroup loops_{1};
    std::shared_ptr<PhoneDriveBridge> bridge_;
    std::unique_ptr<MountDomainManager> manager_;
    std::mutex lock_;
    std::vector<std::string> requests_;
    std::atomic<bool> offline_{false};
    std::atomic<int> counter_{0};
    std::string savedOverride_;
    std::atomic<bool> holdDownloads_{false};
    std::vector<PhoneDriveBridge::ReplyFunction> held_;
};

TEST_F(PhoneStorageMountTest, ListsReadsAndStatsThePhonesFiles) {
    fs::create_directories(phone() / "Docs");
    std::string big(10 * 1024 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 31 % 251);
    std::ofstream(phone() / "Docs" / "big.bin", std::ios::binary) << big;
    std::ofstream(phone() / "note.txt") << "hello";

    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(mount())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Docs", "note.txt"}));

    struct stat info {};
    ASSERT_EQ(::stat((mount() / "Docs" / "big.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, off_t(big.size()));
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    struct stat original {};
    ::stat((phone() / "Docs" / "big.bin").c_str(), &original);
    EXPECT_EQ(info.st_mtim.tv_sec, original.st_mtim.tv_sec);
    EXPECT_EQ(test::readFile(mount() / "Docs" / "big.bin"), big);

    char type[64] = {};
    auto n = ::getxattr((mount() / "note.txt").c_str(), "user.mime_type", type, sizeof type);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(type, size_t(n)), "text/plain");
    // Handed-over downloads leave nothing in Downloads.
    EXPECT_TRUE(fs::is_empty(Drive::downloads(folder())));
}

TEST_F(PhoneStorageMountTest, WritesReachThePhoneAndUploadsLeaveNothingBehind) {
    fs::create_directories(phone() / "Docs" / "Full");
    std::ofstream(phone() / "Docs" / "Full" / "x") << "x";
    std::ofstream(phone() / "old.txt") << "old contents";
    auto local = temp_ / "local.txt";
    std::ofstream(local) << "new bytes";
    takeRequests();

    EXPECT_EQ(test::runQuietly({"cp", local.string(), (mount() / "Docs" / "in.txt").string()}), 0);
    EXPECT_EQ(test::readFile(phone() / "Docs" / "in.txt"), "new bytes");
    EXPECT_EQ(test::runQuietly({"cp", local.string(), (mount() / "old.txt").string()}), 0);
    EXPECT_EQ(test::readFile(phone() / "old.txt"), "new bytes");
    EXPECT_TRUE(fs::is_empty(Drive::uploads(folder())));

    takeRequests();
    EXPECT_EQ(test::runQuietly({"touch", (mount() / "old.txt").string()}), 0);
    for (const auto& r : takeRequests()) EXPECT_EQ(r.rfind("list", 0), 0u) << r;

    EXPECT_EQ(test::runQuietly({"mkdir", (mount() / "Made").string()}), 0);
    EXPECT_TRUE(fs::is_directory(phone() / "Made"));

    takeRequests();
    EXPECT_EQ(test::runQuietly({"mv", (mount() / "old.txt").string(),
                                (mount() / "Made" / "moved.txt").string()}),
              0);
    auto moves = takeRequests();
    EXPECT_EQ(std::count(moves.begin(), moves.end(), "move /old.txt"), 1);
    EXPECT_TRUE(fs::exists(phone() / "Made" / "moved.txt"));

    EXPECT_EQ(test::runQuietly({"rm", (mount() / "Made" / "moved.txt").string()}), 0);
    EXPECT_FALSE(fs::exists(phone() / "Made" / "moved.txt"));

    takeRequests();
    EXPECT_NE(::rmdir((mount() / "Docs" / "Full").c_str()), 0);
    EXPECT_EQ(errno, ENOTEMPTY);
    for (const auto& r : takeRequests()) EXPECT_NE(r.rfind("delete", 0), 0u) << r;
    EXPECT_TRUE(fs::exists(phone() / "Docs" / "Full" / "x"));

    EXPECT_NE(::symlink("x", (mount() / "link").c_str()), 0);
    EXPECT_EQ(errno, EPERM);
}

TEST_F(PhoneStorageMountTest, AFileRenamedWhileOpenIsMovedThenUploadedToItsNewPath) {
    std::ofstream(phone() / "draft.txt") << "v1";
    takeRequests();
    {
        std::ofstream out(mount() / "draft.txt", std::ios::trunc);
        out << "v2";
        out.flush();
        ASSERT_EQ(::rename((mount() / "draft.txt").c_str(), (mount() / "final.txt").c_str()), 0);
    }
    std::vector<std::string> sent;
    for (auto& r : takeRequests())
        if (r.rfind("list", 0) != 0) sent.push_back(r);
    EXPECT_EQ(sent, (std::vector<std::string>{"move /draft.txt", "upload /final.txt"}));
    EXPECT_EQ(test::readFile(phone() / "final.txt"), "v2");
    EXPECT_FALSE(fs::exists(phone() / "draft.txt"));
}

// A reader killed while the phone is still sending: the request is
// cancelled, so the reader ends at once and a late reply lands nowhere.
TEST_F(PhoneStorageMountTest, AKilledReaderCancelsTheDownload) {
    std::ofstream(phone() / "slow.bin") << "slow";
    holdDownloads_ = true;
    pid_t reader = ::fork();
    if (reader == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execlp("cat", "cat", (mount() / "slow.bin").c_str(), nullptr);
        ::_exit(127);
    }
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(lock_);
        return !held_.empty();
    }));
    ::kill(reader, SIGKILL);
    EXPECT_TRUE(eventually([&] { return ::waitpid(reader, nullptr, WNOHANG) == reader; }));
    // The file system gave up the request: its end of the connection closed,
    // so a late reply has nowhere to land.
    auto port = Drive::load(folder())->port;
    EXPECT_TRUE(eventually([&] { return establishedOn(port) == 0; }));
    PhoneDriveBridge::ReplyFunction late;
    {
        std::lock_guard guard(lock_);
        late = held_.front();
    }
    Drive::Request request;
    request.action = Drive::Action::download;
    request.path = "/slow.bin";
    late(answer(request));
    EXPECT_TRUE(fs::is_empty(temp_ / "cache" / "Pontil" / "Files" / kPhone));
}

TEST_F(PhoneStorageMountTest, RefusesAForgedDownloadAndReportsOffline) {
    std::ofstream(phone() / "a.txt") << "a";
    auto precious = temp_ / "precious.txt";
    std::ofstream(precious) << "keep";
    savedOverride_ = precious.string();
    std::ifstream in(mount() / "a.txt");
    std::string got;
    EXPECT_FALSE(std::getline(in, got));
    EXPECT_EQ(test::readFile(precious), "keep");

    offline_ = true;
    std::error_code ec;
    fs::directory_iterator(mount() / "Elsewhere", ec);
    EXPECT_EQ(ec.value(), EHOSTDOWN);
}

// The phone gives its root no date: the file manager shows when it was
// mounted, not 1 January 1970.
TEST_F(PhoneStorageMountTest, TheRootShowsWhenItWasMounted) {
    struct stat info {};
    ASSERT_EQ(::stat(mount().c_str(), &info), 0);
    EXPECT_GE(info.st_mtim.tv_sec, startedAt_ - 5);
    EXPECT_LE(info.st_mtim.tv_sec, ::time(nullptr) + 5);
}

TEST_F(PhoneStorageMountTest, ASignalShowsChangesWithoutRemounting) {
    std::ofstream(phone() / "grow.txt") << "1";
    struct stat info {};
    ASSERT_EQ(::stat((mount() / "grow.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 1);
    std::ofstream(phone() / "grow.txt") << "12345";
    EXPECT_TRUE(manager_->signal(kPhone));
    EXPECT_TRUE(eventually(
        [&] { return ::stat((mount() / "grow.txt").c_str(), &info) == 0 && info.st_size == 5; }));
}

TEST_F(PhoneStorageMountTest, UnmountsWhenRemovedOrWhenTheAppDies) {
    ASSERT_TRUE(manager_->remove(kPhone));
    EXPECT_FALSE(MountDomainManager::isMountPoint(mount()));

    // The app killed outright: its end of the control pipe closes with it.
    pid_t app = ::fork();
    if (app == 0) {
        MountDomainManager manager(folder(), MountDomainManager::spawnAndWait,
                                   fs::path(PONTIL_FILES_PROGRAM));
        (void)manager.add({kPhone, "Pixel"});
        ::pause();
        ::_exit(0);
    }
    EXPECT_TRUE(eventually([&] { return MountDomainManager::isMountPoint(mount()); }));
    ::kill(app, SIGKILL);
    ::waitpid(app, nullptr, 0);
    EXPECT_TRUE(eventually([&] { return !MountDomainManager::isMountPoint(mount()); }));
}

}  // namespace
}  // namespace phone_storage_mount_tests
}  // namespace pontil

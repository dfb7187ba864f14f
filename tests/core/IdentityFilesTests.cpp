#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <iterator>
#include <thread>

#include "Pontil/core/IdentityFiles.h"
#include "Pontil/platform/fake/FakeHostInfo.h"
#include "tests/core/CoreTestSupport.h"

namespace pontil {
namespace identity_files_tests {
namespace {

using test::permissions;
using test::readFile;
using test::TempFolder;
using test::writeFile;

const std::string kId = "0123456789abcdef0123456789abcdef";
const std::string kOtherId = "fedcba9876543210fedcba9876543210";
constexpr std::chrono::sys_seconds kNow{std::chrono::seconds(1709294400)};

struct FileStamp {
    std::string bytes;
    timespec modified{};
    ino_t inode = 0;
};

FileStamp stamp(const std::filesystem::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return {readFile(file), st.st_mtim, st.st_ino};
}

bool sameStamp(const FileStamp& a, const FileStamp& b) {
    return a.bytes == b.bytes && a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec;
}

class IdentityFilesTest : public ::testing::Test {
  public:
    std::filesystem::path folder() const { return temp->path() / "data/Pontil"; }
    std::filesystem::path crt() const { return folder() / "device.crt"; }
    std::filesystem::path key() const { return folder() / "device.key"; }
    std::shared_ptr<const DeviceCertificate> load(const std::string& id = kId) {
        return IdentityFiles::loadCertificate(folder(), id, kNow);
    }
    // The files as they are now, read back as the kit reads them.
    DeviceCertificate fromFiles() const {
        std::string der = readFile(crt());
        return DeviceCertificate(std::vector<uint8_t>(der.begin(), der.end()), readFile(key()));
    }

    // Starts over in a new empty folder.
    void fresh() { temp = std::make_unique<TempFolder>(); }

    std::unique_ptr<TempFolder> temp = std::make_unique<TempFolder>();
};

TEST_F(IdentityFilesTest, FirstStartWritesBothFilesInAPrivateFolder) {
    auto certificate = load();
    EXPECT_EQ(certificate->deviceId(), kId);
    EXPECT_EQ(permissions(folder()), 0700u);
    EXPECT_EQ(permissions(key()), 0600u);
    EXPECT_EQ(readFile(key()), certificate->privateKeyPEM());
    EXPECT_EQ(readFile(key()).rfind("-----BEGIN RSA PRIVATE KEY-----", 0), 0u);
    std::string der = readFile(crt());
    EXPECT_EQ(std::vector<uint8_t>(der.begin(), der.end()), certificate->certificateDER());
    // No temporary is left beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 2);
}

// Every file that appears in the folder during the write is looked at the
// moment it is created: none, the key's temporary included, may ever be
// readable by anyone but the owner, whatever the umask.
TEST_F(IdentityFilesTest, TheKeyIsNeverReadableByOthersWhileBeingWritten) {
    std::filesystem::create_directories(folder());
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder().c_str(), IN_CREATE | IN_MOVED_TO), 0);
    std::atomic<bool> done = false;
    std::atomic<int> seen = 0;
    std::atomic<int> exposed = 0;
    std::thread watcher([&] {
        alignas(inotify_event) char buffer[4096];
        while (!done) {
            ssize_t n = ::read(watch, buffer, sizeof buffer);
            if (n <= 0) {
                std::this_thread::yield();
                continue;
            }
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                std::string name = event->len ? event->name : "";
                if (name.find("key") != std::string::npos) {
                    ++seen;
                    mode_t mode = permissions(folder() / name);
                    if (mode & 077) ++exposed;
                }
                p += sizeof(inotify_event) + event->len;
            }
        }
    });
    mode_t old = ::umask(0);
    load();
    ::umask(old);
    ASSERT_TRUE(test::waitFor([&] { return seen >= 1; }));
    done = true;
    watcher.join();
    ::close(watch);
    EXPECT_EQ(exposed, 0);
    EXPECT_EQ(permissions(key()), 0600u);
}

TEST_F(IdentityFilesTest, ASecondStartChangesNoByteAndNoTime) {
    auto first = load();
    FileStamp crtBefore = stamp(crt());
    FileStamp keyBefore = stamp(key());
    auto second = load();
    EXPECT_EQ(second->certificateDER(), first->certificateDER());
    EXPECT_TRUE(sameStamp(stamp(crt()), crtBefore));
    EXPECT_TRUE(sameStamp(stamp(key()), keyBefore));
}

// Each broken state is set up over a good pair; the next start must make a
// pair that loads, names the asked id and differs from what was there.
TEST_F(IdentityFilesTest, AnUnusablePairIsMadeAgain) {
    struct Case {
        const char* name;
        std::function<void(IdentityFilesTest&)> breakIt;
    };
    const Case cases[] = {
        {"missing key", [](IdentityFilesTest& t) { std::filesystem::remove(t.key()); }},
        {"missing certificate", [](IdentityFilesTest& t) { std::filesystem::remove(t.crt()); }},
        {"garbage certificate",
         [](IdentityFilesTest& t) { writeFile(t.crt(), "not a certificate"); }},
        {"garbage key", [](IdentityFilesTest& t) { writeFile(t.key(), "-----BEGIN nonsense"); }},
        // An interrupted write: a new certificate already written beside the
        // key of the previous one. Both name the same id.
        {"new certificate beside the old key",
         [](IdentityFilesTest& t) {
             auto newer = DeviceCertificate::generate(kId, kNow);
             const auto& der = newer.certificateDER();
             writeFile(t.crt(), std::string(der.begin(), der.end()));
         }},
        {"pair of another id",
         [](IdentityFilesTest& t) {
             auto other = DeviceCertificate::generate(kOtherId, kNow);
             const auto& der = other.certificateDER();
             writeFile(t.crt(), std::string(der.begin(), der.end()));
             writeFile(t.key(), other.privateKeyPEM());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        auto original = load();
        c.breakIt(*this);
        std::string brokenCrt = readFile(crt());
        auto remade = load();
        EXPECT_EQ(remade->deviceId(), kId);
        EXPECT_NE(remade->certificateDER(), original->certificateDER());
        EXPECT_NE(readFile(crt()), brokenCrt);
        EXPECT_EQ(fromFiles().certificateDER(), remade->certificateDER());
        EXPECT_EQ(permissions(key()), 0600u);
    }
}

// The mismatched pair above is caught by the kit itself; this is what a
// start relies on.
TEST_F(IdentityFilesTest, TheKitRefusesACertificateBesideAnotherKey) {
    auto original = load();
    auto newer = DeviceCertificate::generate(kId, kNow);
    EXPECT_THROW(DeviceCertificate(newer.certificateDER(), original->privateKeyPEM()),
                 ProtocolError);
}

TEST_F(IdentityFilesTest, AFolderThatCannotBeMadeFailsWithItsReason) {
    writeFile(temp->path() / "data", "a file where the folder should be");
    try {
        load();
        FAIL() << "no error";
    } catch (const std::exception& error) {
        std::string text = error.what();
        EXPECT_NE(text.find("could not create the folder"), std::string::npos) << text;
        EXPECT_NE(text.find("Not a directory"), std::string::npos) << text;
    }
}

// A certificate or key that is there but cannot be read whole may hold the
// key every paired device knows: it is never replaced, the start fails
// naming it, and the other file stays as it was too.
TEST_F(IdentityFilesTest, AFileThatCannotBeReadIsNeverReplaced) {
    namespace fs = std::filesystem;
    const struct {
        const char* what;
        std::function<void(const fs::path&)> plant;
        bool (*still)(const fs::path&);
    } kinds[] = {
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         [](const fs::path& f) { return fs::is_fifo(fs::symlink_status(f)); }},
        {"a dangling link",
         [](const fs::path& f) { fs::create_symlink(f.parent_path() / "unmounted" / "file", f); },
         [](const fs::path& f) { return fs::is_symlink(f) && !fs::exists(f); }},
        {"a file beyond the size limit",
         [](const fs::path& f) {
             writeFile(f, "x");
             fs::resize_file(f, 1 << 20);
         },
         [](const fs::path& f) { return fs::file_size(f) == (1u << 20); }},
        {"a folder", [](const fs::path& f) { fs::create_directories(f / "inside"); },
         [](const fs::path& f) { return fs::is_directory(f / "inside"); }},
    };
    for (bool certificate : {true, false}) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(certificate ? "certificate: " : "key: ") + kind.what);
            fresh();
            load();
            const fs::path planted = certificate ? crt() : key();
            const fs::path other = certificate ? key() : crt();
            const auto otherBefore = stamp(other);
            fs::remove(planted);
            kind.plant(planted);
            try {
                load();
                ADD_FAILURE() << "a new pair was made";
            } catch (const std::exception& error) {
                std::string text = error.what();
                EXPECT_NE(text.find("could not read " + planted.string()), std::string::npos)
                    << text;
            }
            EXPECT_TRUE(kind.still(planted));
            EXPECT_TRUE(sameStamp(stamp(other), otherBefore));
            EXPECT_EQ(std::distance(fs::directory_iterator(folder()), {}),
                      fs::exists(folder() / "unmounted") ? 3 : 2);
        }
    }
}

TEST(IdentityFilesDeviceId, IsMadeOnceAndThenUsedAsStored) {
    TempFolder folder;
    auto defaults = Defaults::inMemory();
    std::string made = IdentityFiles::storedDeviceId(*defaults, folder.path());
    EXPECT_EQ(made.size(), 32u);
    EXPECT_EQ(made.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(defaults->string("deviceId"), made);
    EXPECT_EQ(IdentityFiles::storedDeviceId(*defaults, folder.path()), made);

    defaults->set("deviceId", JSONValue("not a valid id!"));
    EXPECT_EQ(IdentityFiles::storedDeviceId(*defaults, folder.path()), "not a valid id!");
}

// With the settings out of reach the stored id is unknown: the certificate
// on disk names it, and without a usable one the id and pair made serve
// this run alone and are never written.
TEST(IdentityFilesDeviceId, WhileTheSettingsAreOutOfReachTheCertificateNamesIt) {
    TempFolder temp;
    const auto settings = temp / "config" / "defaults.json";
    std::filesystem::create_directories(settings.parent_path());
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
    auto defaults = Defaults::atPath(settings);
    ASSERT_TRUE(defaults->keptInMemory());
    const auto folder = temp / "data" / "Pontil";

    // No certificate, then one that is no certificate: an id for this run.
    for (const char* certificate : {"", "not a certificate"}) {
        SCOPED_TRACE(certificate);
        if (*certificate) writeFile(folder / "device.crt", certificate);
        std::string id = IdentityFiles::storedDeviceId(*defaults, folder);
        EXPECT_EQ(id.size(), 32u);
        auto pair = IdentityFiles::loadCertificate(folder, id, kNow, false);
        EXPECT_EQ(pair->deviceId(), id);
        EXPECT_EQ(std::filesystem::exists(folder / "device.crt"), *certificate != 0);
        EXPECT_FALSE(std::filesystem::exists(folder / "device.key"));
    }

    auto paired = IdentityFiles::loadCertificate(folder, kOtherId, kNow);
    const auto crtBefore = stamp(folder / "device.crt");
    const auto keyBefore = stamp(folder / "device.key");
    EXPECT_EQ(IdentityFiles::storedDeviceId(*defaults, folder), kOtherId);
    EXPECT_EQ(IdentityFiles::loadCertificate(folder, kOtherId, kNow, false)->certificateDER(),
              paired->certificateDER());
    EXPECT_TRUE(sameStamp(stamp(folder / "device.crt"), crtBefore));
    EXPECT_TRUE(sameStamp(stamp(folder / "device.key"), keyBefore));
    EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(settings)));
}

// Whatever keeps the id from the settings (a new home, the file missing,
// malformed, out of reach, or holding no id), the readable certificate
// names it: the pair every paired device knows is used as it is and never
// written over, and the id is stored wherever the settings can be written.
// Only without a certificate that names one is a new id made.
TEST(IdentityFilesDeviceId, WithoutAStoredIdTheCertificateNamesIt) {
    namespace fs = std::filesystem;
    const struct {
        const char* what;
        std::function<void(const fs::path&)> plant;  // the settings file
        bool stored;                                 // the id reaches the file
    } cases[] = {
        {"missing", [](const fs::path&) {}, true},
        {"malformed", [](const fs::path& f) { writeFile(f, R"({"deviceId":"0123)"); }, true},
        {"without an id", [](const fs::path& f) { writeFile(f, R"({"usesShortcuts":false})"); },
         true},
        {"with an id of another kind", [](const fs::path& f) { writeFile(f, R"({"deviceId":7})"); },
         true},
        {"out of reach", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const auto folder = temp / "data" / "Pontil";
        const auto paired = IdentityFiles::loadCertificate(folder, kOtherId, kNow);
        const auto crtBefore = stamp(folder / "device.crt");
        const auto keyBefore = stamp(folder / "device.key");
        const auto settings = temp / "config" / "Pontil" / "defaults.json";
        fs::create_directories(settings.parent_path());
        ASSERT_NO_FATAL_FAILURE(c.plant(settings));
        auto defaults = Defaults::atPath(settings);

        IdentityFiles::IdFrom from = IdentityFiles::IdFrom::made;
        const std::string id = IdentityFiles::storedDeviceId(*defaults, folder, &from);
        EXPECT_EQ(id, kOtherId);
        EXPECT_EQ(from, IdentityFiles::IdFrom::certificate);
        const bool writes = !defaults->keptInMemory();
        EXPECT_EQ(IdentityFiles::loadCertificate(folder, id, kNow, writes)->certificateDER(),
                  paired->certificateDER());
        EXPECT_TRUE(sameStamp(stamp(folder / "device.crt"), crtBefore)) << "written over";
        EXPECT_TRUE(sameStamp(stamp(folder / "device.key"), keyBefore)) << "written over";
        if (c.stored) {
            auto reread = JSONValue::decode(readFile(settings));
            ASSERT_TRUE(reread && reread->asObject()) << defaults->writeFailure().value_or("");
            EXPECT_EQ(reread->asObject()->at("deviceId").stringValue(), kOtherId);
            // And from then on it is the stored one.
            EXPECT_EQ(IdentityFiles::storedDeviceId(*defaults, folder, &from), kOtherId);
            EXPECT_EQ(from, IdentityFiles::IdFrom::settings);
        } else {
            EXPECT_TRUE(fs::is_fifo(fs::symlink_status(settings)));
        }
    }

    // No certificate, or one that names nothing: a new id, stored. One out
    // of reach may name the known id: a new one serves this run alone. With
    // no certificate at all the id is a fresh one, whose pair is written
    // whatever the settings.
    const struct {
        const char* what;
        std::function<void(const fs::path&)> plant;  // the certificate file
        bool stored;
        IdentityFiles::IdFrom from;
    } certificates[] = {
        {"no certificate", [](const fs::path&) {}, true, IdentityFiles::IdFrom::fresh},
        {"not a certificate", [](const fs::path& f) { writeFile(f, "not a certificate"); }, true,
         IdentityFiles::IdFrom::made},
        {"a certificate out of reach",
         [](const fs::path& f) {
             fs::create_directories(f.parent_path());
             ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
         },
         false, IdentityFiles::IdFrom::made},
    };
    for (const auto& c : certificates) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const auto folder = temp / "data" / "Pontil";
        ASSERT_NO_FATAL_FAILURE(c.plant(folder / "device.crt"));
        auto defaults = Defaults::inMemory();
        IdentityFiles::IdFrom from = IdentityFiles::IdFrom::settings;
        const std::string id = IdentityFiles::storedDeviceId(*defaults, folder, &from);
        EXPECT_EQ(from, c.from);
        EXPECT_EQ(id.size(), 32u);
        EXPECT_EQ(defaults->string("deviceId"), c.stored ? std::optional(id) : std::nullopt);
    }
}

TEST(IdentityFilesIdentity, NameTypeAndCapabilities) {
    struct Case {
        std::optional<std::string> host;
        bool laptop;
        std::string name;
        DeviceType type;
    };
    const Case cases[] = {
        {"Kim's (Work): [Desk] <2>!", false, "Kims Work Desk 2", DeviceType::desktop},
        {" \"'.,;:!?()[]<> \t", true, "Computer", DeviceType::laptop},
        {std::nullopt, false, "Computer", DeviceType::desktop},
        {std::string(40, 'x'), false, std::string(32, 'x'), DeviceType::desktop},
        {"Zoë’s Laptop", true, "Zoë’s Laptop", DeviceType::laptop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto identity = IdentityFiles::formIdentity(kId, FakeHostInfo(c.host, c.laptop));
        EXPECT_EQ(identity.deviceId, kId);
        EXPECT_EQ(identity.deviceName, c.name);
        EXPECT_EQ(identity.deviceType, c.type);
        EXPECT_EQ(identity.protocolVersion, 8);
        EXPECT_EQ(identity.incomingCapabilities, Capabilities::mvp());
        EXPECT_EQ(identity.outgoingCapabilities, Capabilities::mvp());
        EXPECT_FALSE(identity.tcpPort);
        EXPECT_EQ(identity.features, PhoneFeatures::all());
    }
}

}  // namespace
}  // namespace identity_files_tests
}  // namespace pontil

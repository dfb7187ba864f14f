#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "PontilKit/base/Defaults.h"
#include "PontilKit/link/DefaultsTrustStore.h"
#include "tests/kit/IdentityTestSupport.h"
#include "tests/support/ChildReport.h"
#include "tests/support/Environment.h"
#include "tests/support/Needs.h"

namespace pontil {
namespace {

using test::TempFolder;

TEST(Defaults, TypedReadersKeepKindsApart) {
    auto d = Defaults::inMemory();
    d->set("name", JSONValue("Pixel"));
    d->set("count", JSONValue(7));
    d->set("ratio", JSONValue(0.5));
    d->set("on", JSONValue(true));
    EXPECT_EQ(d->string("name"), "Pixel");
    EXPECT_EQ(d->integer("count"), 7);
    EXPECT_EQ(d->real("count"), 7.0);
    EXPECT_EQ(d->real("ratio"), 0.5);
    EXPECT_EQ(d->boolean("on"), true);
    // No conversion between kinds, and missing keys give nothing.
    EXPECT_FALSE(d->integer("name"));
    EXPECT_FALSE(d->string("count"));
    EXPECT_FALSE(d->boolean("count"));
    EXPECT_FALSE(d->data("name"));
    EXPECT_FALSE(d->value("missing"));
    d->remove("name");
    EXPECT_FALSE(d->value("name"));
}

TEST(Defaults, DataRoundTripsEveryLength) {
    auto d = Defaults::inMemory();
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 255u, 256u, 1000u}) {
        std::vector<uint8_t> bytes(n);
        for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 7 + 3);
        d->setData("blob", bytes);
        EXPECT_EQ(d->data("blob"), bytes) << n;
    }
}

TEST(Defaults, TaggedDataIsReadOnlyInItsExactForm) {
    auto tagged = [](JSONValue inner) {
        return JSONValue(JSONObject{{"$data", std::move(inner)}});
    };
    EXPECT_EQ(Defaults::asData(tagged(JSONValue("AQID"))), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(Defaults::asData(tagged(JSONValue(""))), std::vector<uint8_t>{});
    const JSONValue rejected[] = {
        JSONValue("AQID"),                                   // a plain string
        tagged(JSONValue(12)),                               // not a string
        tagged(JSONValue("AQI")),                            // not a multiple of 4
        tagged(JSONValue("AQ=D")),                           // padding inside
        tagged(JSONValue("A*ID")),                           // not the alphabet
        JSONValue(JSONObject{{"$data", "AQID"}, {"x", 1}}),  // extra member
        JSONValue(JSONObject{}),
    };
    for (const auto& v : rejected) EXPECT_FALSE(Defaults::asData(v)) << *v.encoded();
}

TEST(Defaults, UpdateReadsChangesAndRemoves) {
    auto d = Defaults::inMemory();
    d->update("n", [](std::optional<JSONValue>& v) {
        EXPECT_FALSE(v);
        v = JSONValue(1);
    });
    d->update("n", [](std::optional<JSONValue>& v) { v = JSONValue(*v->intValue() + 1); });
    EXPECT_EQ(d->integer("n"), 2);
    d->update("n", [](std::optional<JSONValue>& v) { v.reset(); });
    EXPECT_FALSE(d->value("n"));
}

TEST(Defaults, FileKeepsValuesAcrossReopening) {
    TempFolder tmp;
    auto file = tmp / "Pontil" / "defaults.json";
    {
        auto d = Defaults::atPath(file);
        EXPECT_TRUE(d->set("deviceId", JSONValue("abc")));
        EXPECT_TRUE(d->setData("key", std::vector<uint8_t>{0, 255, 16}));
        EXPECT_TRUE(d->set("list", JSONValue::array({1, "two"})));
    }
    auto again = Defaults::atPath(file);
    EXPECT_EQ(again->string("deviceId"), "abc");
    EXPECT_EQ(again->data("key"), (std::vector<uint8_t>{0, 255, 16}));
    EXPECT_EQ(again->value("list"), JSONValue::array({1, "two"}));
    // The file is plain JSON with the binary value tagged.
    auto text = test::readFile(file);
    EXPECT_NE(text.find(R"("key":{"$data":"AP8Q"})"), std::string::npos) << text;
}

TEST(Defaults, FileIsPrivateAndNoTemporaryIsLeft) {
    TempFolder tmp;
    auto folder = tmp / "Pontil";
    auto file = folder / "defaults.json";
    auto d = Defaults::atPath(file);
    ::umask(022);
    for (int i = 0; i < 3; ++i) d->set("n", JSONValue(i));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(folder)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(Defaults, MalformedFileStartsEmptyAndIsReplaced) {
    TempFolder tmp;
    auto file = tmp / "defaults.json";
    for (std::string bad : {"{not json", "[1,2]", "\"text\"", ""}) {
        test::writeFile(file, bad);
        auto d = Defaults::atPath(file);
        EXPECT_FALSE(d->value("anything"));
        d->set("ok", JSONValue(true));
        EXPECT_EQ(Defaults::atPath(file)->boolean("ok"), true);
    }
}

// Each malformed file met is kept, under the first name no earlier copy
// (or a dotfiles link) holds.
TEST(Defaults, EveryMalformedFileIsKeptBeside) {
    TempFolder tmp;
    auto file = tmp / "defaults.json";
    std::filesystem::create_directories(tmp / "dotfiles");
    std::filesystem::create_symlink(tmp / "dotfiles" / "kept", tmp / "defaults.json.corrupt.3");
    for (std::string bad : {"{first", "{second", "{third"}) {
        test::writeFile(file, bad);
        Defaults::atPath(file)->set("ok", JSONValue(true));
    }
    EXPECT_EQ(test::readFile(tmp / "defaults.json.corrupt"), "{first");
    EXPECT_EQ(test::readFile(tmp / "defaults.json.corrupt.2"), "{second");
    EXPECT_TRUE(std::filesystem::is_symlink(tmp / "defaults.json.corrupt.3"));
    EXPECT_FALSE(std::filesystem::exists(tmp / "dotfiles" / "kept"));
    EXPECT_EQ(test::readFile(tmp / "defaults.json.corrupt.4"), "{third");
    EXPECT_EQ(Defaults::atPath(file)->boolean("ok"), true);
}

// What a fresh store over `file` holds under "k", read in a child process so
// that a read that hangs or runs away ends (by its alarm) instead of holding
// the test: the number, "none" when the store started empty, "died" when the
// child did not finish.
std::string storeReadInChild(const std::filesystem::path& file) {
    return test::reportFromChild([&] {
        auto value = Defaults::atPath(file)->integer("k");
        return value ? std::to_string(*value) : "none";
    });
}

// Another user's store over `file`, changed once in a child process that
// runs as that user: "kept in memory" when the change stayed in memory
// with its reason given, "written" when it reached the disk.
constexpr uid_t kOtherUid = 65534;
std::string changedByOtherUser(const std::filesystem::path& file) {
    return test::reportFromChild([&]() -> std::string {
        if (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
            ::syscall(SYS_setresgid, kOtherUid, kOtherUid, kOtherUid) != 0 ||
            ::syscall(SYS_setresuid, kOtherUid, kOtherUid, kOtherUid) != 0)
            return "could not become the other user";
        auto store = Defaults::atPath(file);
        if (store->set("k", JSONValue(1))) return "written";
        return store->keptInMemory() ? "kept in memory" : "lost";
    });
}

// Only a regular file, however it is reached, and only one of a size a store
// file can have, is read; anything else gives no values (and is never
// written over), and nothing in its place can hold the read up or fill
// memory.
TEST(Defaults, OnlyARegularFileOfBoundedSizeIsRead) {
    TempFolder tmp;
    test::writeFile(tmp / "store.json", R"({"k":1})");
    // k = 1 and white space up to the limit, and one byte beyond it.
    std::string large(Defaults::kMaxFileBytes, ' ');
    large.replace(0, 7, R"({"k":1})");
    test::writeFile(tmp / "largest.json", large);
    large.push_back(' ');
    test::writeFile(tmp / "too-large.json", large);
    ASSERT_EQ(::mkfifo((tmp / "fifo.json").c_str(), 0600), 0);
    std::filesystem::create_symlink(tmp / "store.json", tmp / "link.json");
    std::filesystem::create_symlink("/dev/zero", tmp / "zero.json");
    std::filesystem::create_directory(tmp / "folder.json");
    const struct {
        const char* file;
        const char* read;
    } cases[] = {
        {"store.json", "1"},        {"link.json", "1"},       {"largest.json", "1"},
        {"too-large.json", "none"}, {"fifo.json", "none"},    {"zero.json", "none"},
        {"folder.json", "none"},    {"missing.json", "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(storeReadInChild(tmp / c.file), c.read) << c.file;
}

TEST(Defaults, FailedWriteKeepsTheValueInMemory) {
    TempFolder tmp;
    test::writeFile(tmp / "plain-file", std::string("x"));
    // The folder of the store is a regular file, so nothing can be written.
    auto d = Defaults::atPath(tmp / "plain-file" / "defaults.json");
    EXPECT_FALSE(d->set("k", JSONValue(1)));
    EXPECT_EQ(d->integer("k"), 1);
    EXPECT_TRUE(Defaults::inMemory()->set("k", JSONValue(1)));
}

// A write that does not reach the file is never silent: the store says why
// and tells its watcher, until a write succeeds again; a malformed file set
// aside is told the same way.
TEST(Defaults, AWriteThatFailsSaysWhyUntilOneSucceeds) {
    TempFolder tmp;
    // A settings folder linked to a folder of the user's, read as it is;
    // then others are let write in it: refused.
    std::filesystem::create_directories(tmp / "elsewhere");
    ASSERT_EQ(::chmod((tmp / "elsewhere").c_str(), 0755), 0);
    std::filesystem::create_symlink(tmp / "elsewhere", tmp / "Pontil");
    const auto file = tmp / "Pontil" / "defaults.json";
    test::writeFile(tmp / "elsewhere" / "defaults.json", "{\"deviceId\":\"cut");
    auto store = Defaults::atPath(file);
    ASSERT_FALSE(store->keptInMemory());
    ASSERT_EQ(::chmod((tmp / "elsewhere").c_str(), 0777), 0);
    int told = 0;
    store->watchWrites([&] { ++told; });

    EXPECT_FALSE(store->set("k", JSONValue(1)));
    ASSERT_TRUE(store->writeFailure());
    EXPECT_EQ(*store->writeFailure(), "could not keep " + (tmp / "Pontil").string() +
                                          " private: it is a link to a folder other users may "
                                          "write; it is left as it is");
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(store->set("k", JSONValue(2)));
    EXPECT_EQ(told, 1) << "the same failure is told once";
    EXPECT_FALSE(store->setAside());

    ASSERT_EQ(::chmod((tmp / "elsewhere").c_str(), 0755), 0);
    EXPECT_TRUE(store->set("k", JSONValue(3)));
    EXPECT_FALSE(store->writeFailure());
    EXPECT_EQ(store->setAside(), file.string() + ".corrupt");
    EXPECT_EQ(test::readFile(tmp / "elsewhere" / "defaults.json.corrupt"), "{\"deviceId\":\"cut");
    EXPECT_EQ(told, 2);
    auto written = JSONValue::decode(test::readFile(tmp / "elsewhere" / "defaults.json"));
    ASSERT_TRUE(written && written->asObject());
    EXPECT_EQ(written->asObject()->at("k").intValue(), 3);
    EXPECT_TRUE(store->set("k", JSONValue(4)));
    EXPECT_EQ(told, 2);

    // Out of reach on purpose is no failure: nothing is written, nothing told.
    ASSERT_EQ(::mkfifo((tmp / "fifo.json").c_str(), 0600), 0);
    auto kept = Defaults::atPath(tmp / "fifo.json");
    int keptTold = 0;
    kept->watchWrites([&] { ++keptTold; });
    EXPECT_FALSE(kept->set("k", JSONValue(1)));
    EXPECT_FALSE(kept->writeFailure());
    EXPECT_TRUE(kept->keptInMemory());
    EXPECT_EQ(keptTold, 0);
}

// Settings another user could have chosen or put there: their folder, a
// folder on the way they may change, a link into their folder or one they
// may write, their file in the user's own folder. The user's store reads
// none of it (no value, so no id and no trusted device), keeps its changes
// in memory saying why, and never writes over it; the user's own file, in
// the user's own folder, is read and written as ever.
TEST(Defaults, NothingAnotherUserControlsIsRead) {
    if (::geteuid() != 0) PONTIL_SKIP() << "needs root to play two users";
    constexpr uid_t kUser = 4243, kOther = 4244;
    const std::string theirs = R"({"k":1,"deviceId":"0ther"})";
    enum class Kind {
        own,
        theirFolder,
        theirFile,
        openOnTheWay,
        linkToTheirFolder,
        linkToAnOpenFolder,
        linkToTheirFile
    };
    const struct {
        const char* what;
        Kind kind;
        const char* read;  // what the user's store reads, and what becomes of a change
    } cases[] = {
        {"the user's own file", Kind::own, "1 written"},
        {"another user's settings folder", Kind::theirFolder, "none kept in memory"},
        {"another user's file in the user's folder", Kind::theirFile, "none kept in memory"},
        {"a folder on the way anyone may write in", Kind::openOnTheWay, "none kept in memory"},
        {"a link to another user's folder", Kind::linkToTheirFolder, "none kept in memory"},
        {"a link to a folder the group may write", Kind::linkToAnOpenFolder, "none kept in memory"},
        {"a link to a file in another user's folder", Kind::linkToTheirFile, "none kept in memory"},
    };
    TempFolder tmp;
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto home = tmp / std::to_string(int(c.kind));
        const auto config = home / ".config", folder = config / "Pontil";
        const auto file = folder / "defaults.json";
        const auto elsewhere = home / "elsewhere";
        std::filesystem::create_directories(config);
        std::filesystem::create_directories(elsewhere);
        ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
        uid_t folderOwner = kUser, fileOwner = kUser, elsewhereOwner = kUser;
        auto held = file;  // where the planted bytes are
        switch (c.kind) {
            case Kind::own:
            case Kind::openOnTheWay:
                break;
            case Kind::theirFolder:
                folderOwner = fileOwner = kOther;
                break;
            case Kind::theirFile:
                fileOwner = kOther;
                break;
            case Kind::linkToTheirFolder:
            case Kind::linkToAnOpenFolder:
                held = elsewhere / "defaults.json";
                std::filesystem::create_directory_symlink(elsewhere, folder);
                elsewhereOwner = c.kind == Kind::linkToTheirFolder ? kOther : kUser;
                fileOwner = elsewhereOwner;
                break;
            case Kind::linkToTheirFile:
                held = elsewhere / "defaults.json";
                elsewhereOwner = fileOwner = kOther;
                break;
        }
        if (!std::filesystem::is_symlink(folder)) {
            std::filesystem::create_directories(folder);
            ASSERT_EQ(::chmod(folder.c_str(), c.kind == Kind::theirFolder ? 0755 : 0700), 0);
        }
        if (c.kind == Kind::linkToTheirFile) std::filesystem::create_symlink(held, file);
        test::writeFile(held, theirs);
        ASSERT_EQ(::chmod(held.c_str(), 0644), 0);
        ASSERT_EQ(::lchown(home.c_str(), kUser, kUser), 0);
        ASSERT_EQ(::lchown(config.c_str(), kUser, kUser), 0);
        ASSERT_EQ(::lchown(folder.c_str(), folderOwner, folderOwner), 0);
        ASSERT_EQ(::lchown(elsewhere.c_str(), elsewhereOwner, elsewhereOwner), 0);
        ASSERT_EQ(::lchown(held.c_str(), fileOwner, fileOwner), 0);
        if (c.kind == Kind::linkToTheirFile) {
            ASSERT_EQ(::lchown(file.c_str(), kUser, kUser), 0);
        }
        if (c.kind == Kind::openOnTheWay) {
            ASSERT_EQ(::chmod(config.c_str(), 0777), 0);
        }
        if (c.kind == Kind::linkToAnOpenFolder) {
            ASSERT_EQ(::chmod(elsewhere.c_str(), 0775), 0);
        }

        const std::string read = test::reportFromChild([&]() -> std::string {
            if (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
                ::syscall(SYS_setresgid, kUser, kUser, kUser) != 0 ||
                ::syscall(SYS_setresuid, kUser, kUser, kUser) != 0)
                return "could not become the user";
            auto store = Defaults::atPath(file);
            auto value = store->integer("k");
            if (store->string("deviceId") !=
                (value ? std::optional<std::string>("0ther") : std::nullopt))
                return "an id without the rest";
            const bool written = store->set("j", JSONValue(2));
            return (value ? std::to_string(*value) : "none") + (written ? " written"
                                                                : store->keptInMemory()
                                                                    ? " kept in memory"
                                                                    : " lost");
        });
        EXPECT_EQ(read, c.read);
        if (c.kind != Kind::own) {
            EXPECT_EQ(test::readFile(held), theirs) << "written over";
            struct stat about {};
            ASSERT_EQ(::lstat(held.c_str(), &about), 0);
            EXPECT_EQ(about.st_uid, fileOwner);
        }
    }
}

// A change written after another user changed the way to the store since it
// was read (the user's .config open to their group): a folder of theirs in
// place of Pontil/ whose defaults.json links to the user's notes, or in
// place of the folder that holds the hop of the user's dotfiles link, now
// leading to the notes. Nothing is replaced and the change stays in memory
// with the reason given; with nothing changed the change is written.
TEST(Defaults, AChangeIsWrittenOnlyWhereTheWayIsTheUsersThen) {
    if (::geteuid() != 0) PONTIL_SKIP() << "needs root to play two users";
    constexpr uid_t kUser = 4243, kOther = 4244;
    enum class Kind { own, theirFolder, theirHop };
    const struct {
        const char* what;
        Kind kind;
        const char* outcome;  // of the change, and the start of the reason
    } cases[] = {
        {"nothing changed", Kind::own, "written"},
        {"their folder in place of the settings' folder", Kind::theirFolder,
         "kept: could not keep"},
        {"their folder in place of the hop's", Kind::theirHop, "kept: "},
    };
    TempFolder tmp;
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto home = tmp / std::to_string(int(c.kind));
        const auto config = home / ".config", folder = config / "Pontil";
        const auto file = folder / "defaults.json";
        const auto notes = home / "notes.txt", dotfiles = home / "dot" / "defaults.json";
        const auto hops = config / "links";
        std::filesystem::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        auto held = file;  // the user's settings
        if (c.kind == Kind::theirHop) {
            held = dotfiles;
            std::filesystem::create_directories(dotfiles.parent_path());
            std::filesystem::create_directories(hops);
            std::filesystem::create_symlink(dotfiles, hops / "hop");
            std::filesystem::create_symlink(hops / "hop", file);
        }
        const std::string mine = R"({"k":1})", notesText = "the user's notes\n";
        test::writeFile(held, mine);
        test::writeFile(notes, notesText);
        for (auto at = std::filesystem::recursive_directory_iterator(home);
             at != std::filesystem::recursive_directory_iterator(); ++at)
            ASSERT_EQ(::lchown(at->path().c_str(), kUser, kUser), 0);
        ASSERT_EQ(::chown(home.c_str(), kUser, kUser), 0);
        // Open to a group the other user is in.
        ASSERT_EQ(::chmod(config.c_str(), 0775), 0);

        const std::string outcome = test::reportFromChild([&]() -> std::string {
            auto become = [](uid_t id) {
                return ::syscall(SYS_setresgid, -1, id, -1) == 0 &&
                       ::syscall(SYS_setresuid, -1, id, -1) == 0;
            };
            if (!become(kUser)) return "could not become the user";
            auto store = Defaults::atPath(file);
            if (store->integer("k") != 1) return "not read";
            // Back to root for the while, to play the other user's change.
            if (::syscall(SYS_setresuid, -1, 0, -1) != 0 ||
                ::syscall(SYS_setresgid, -1, 0, -1) != 0)
                return "could not play the other user";
            const auto swapped = c.kind == Kind::theirHop ? hops : folder;
            if (c.kind != Kind::own) {
                std::error_code error;
                std::filesystem::rename(swapped, swapped.string() + ".moved", error);
                std::filesystem::create_directory(swapped, error);
                std::filesystem::create_symlink(
                    notes, c.kind == Kind::theirHop ? swapped / "hop" : file, error);
                if (error || ::chown(swapped.c_str(), kOther, kOther) != 0)
                    return "could not play the other user";
            }
            if (!become(kUser)) return "could not become the user";
            if (store->set("j", JSONValue(2))) return "written";
            return "kept: " + store->writeFailure().value_or("nothing said");
        });
        EXPECT_EQ(outcome.substr(0, std::string(c.outcome).size()), c.outcome) << outcome;
        EXPECT_EQ(test::readFile(notes), notesText) << "written over";
        EXPECT_FALSE(std::filesystem::exists(notes.string() + ".corrupt"));
        const auto users =
            c.kind == Kind::theirFolder ? folder.string() + ".moved/defaults.json" : held.string();
        EXPECT_EQ(test::readFile(users).find("\"j\"") != std::string::npos, c.kind == Kind::own);
    }
}

// A store file with a pairing in it, whatever it is: after a change, the file
// on disk still holds what it held, or the change on top of it. A file that
// is there but could not be read whole is never written over (the store
// keeps its changes in memory and says why); a link is written through to
// its file; a malformed one is kept beside before it is replaced.
TEST(Defaults, AChangeNeverLosesWhatTheFileHeld) {
    TempFolder tmp;
    const std::string paired = R"({"trustedCertificates":{"phone":{"$data":"AQID"}}})";
    const auto pairedAndChanged = [](const std::string& text) {
        auto value = JSONValue::decode(text);
        const JSONObject* object = value ? value->asObject() : nullptr;
        return object && object->contains("trustedCertificates") && object->contains("k");
    };
    enum class Kind { plain, link, unreadable, oversize, corrupt, fifo };
    const struct {
        const char* what;
        Kind kind;
        bool written;  // the change reaches the disk
    } cases[] = {
        {"a plain file", Kind::plain, true},
        {"a link to the file", Kind::link, true},
        {"a file beyond the size limit", Kind::oversize, false},
        {"a malformed file", Kind::corrupt, true},
        {"a FIFO", Kind::fifo, false},
        // Last: it needs root to play the user who cannot read it.
        {"a file the user cannot read", Kind::unreadable, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto folder = tmp / std::to_string(int(c.kind));
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        const auto file = folder / "defaults.json";
        auto held = file;  // where the bytes are
        std::string before = paired;
        switch (c.kind) {
            case Kind::plain:
            case Kind::unreadable:
                break;
            case Kind::link:
                held = tmp / "dotfiles" / "defaults.json";
                std::filesystem::create_directories(held.parent_path());
                std::filesystem::create_symlink(held, file);
                break;
            case Kind::oversize:
                before += std::string(Defaults::kMaxFileBytes, ' ');
                break;
            case Kind::corrupt:
                before.pop_back();  // cut short
                break;
            case Kind::fifo:
                ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
                before.clear();
                break;
        }
        if (c.kind != Kind::fifo) test::writeFile(held, before);
        if (c.kind == Kind::unreadable) {
            if (::geteuid() != 0) {
                PONTIL_SKIP() << "not root, so no other user to play";
            }
            // The user owns the folder, so the file could be replaced; only
            // reading it is denied.
            ASSERT_EQ(::chown(folder.c_str(), kOtherUid, kOtherUid), 0);
            ASSERT_EQ(::chmod(held.c_str(), 0600), 0);
            EXPECT_EQ(changedByOtherUser(file), "kept in memory");
        } else {
            auto store = Defaults::atPath(file);
            EXPECT_EQ(store->set("k", JSONValue(1)), c.written);
            EXPECT_EQ(store->keptInMemory().has_value(), !c.written);
            EXPECT_EQ(store->integer("k"), 1);
        }
        if (c.kind == Kind::fifo) {
            struct stat about {};
            ASSERT_EQ(::lstat(file.c_str(), &about), 0);
            EXPECT_TRUE(S_ISFIFO(about.st_mode));
            continue;
        }
        const std::string after = test::readFile(held);
        if (c.written) {
            EXPECT_TRUE(pairedAndChanged(after) || c.kind == Kind::corrupt) << after;
        } else {
            EXPECT_EQ(after.size(), before.size());
            EXPECT_TRUE(after == before);
        }
        if (c.kind == Kind::link) {
            EXPECT_TRUE(std::filesystem::is_symlink(file));
        }
        if (c.kind == Kind::corrupt) {
            EXPECT_EQ(test::readFile(folder / "defaults.json.corrupt"), before);
            EXPECT_EQ(after, "{\"k\":1}\n");
        }
    }
}

// An update that changes nothing is not written, unless the file still lacks
// an earlier change that failed to reach it.
TEST(Defaults, UnchangedUpdateWritesOnlyWhatTheFileLacks) {
    TempFolder tmp;
    auto keep = [](std::optional<JSONValue>&) {};
    auto d = Defaults::atPath(tmp / "plain-file" / "defaults.json");
    test::writeFile(tmp / "plain-file", std::string("x"));
    EXPECT_FALSE(d->set("k", JSONValue(1)));
    EXPECT_FALSE(d->update("k", keep)) << "the file still lacks k";
    std::filesystem::remove(tmp / "plain-file");  // the folder can be made now
    EXPECT_TRUE(d->update("k", keep));
    auto text = test::readFile(tmp / "plain-file" / "defaults.json");
    EXPECT_NE(text.find(R"("k":1)"), std::string::npos) << text;

    // Now in step with the file: an unchanged update leaves it alone.
    test::writeFile(tmp / "plain-file" / "defaults.json", std::string("{}"));
    EXPECT_TRUE(d->update("k", keep));
    EXPECT_TRUE(d->update("k", [](std::optional<JSONValue>& v) { v = JSONValue(1); }));
    EXPECT_TRUE(d->update("absent", keep));
    EXPECT_EQ(test::readFile(tmp / "plain-file" / "defaults.json"), "{}");
}

// Each store writes back its whole dictionary, so two handles over one file
// must be one store, or a trust entry written through one vanishes when the
// other writes.
TEST(Defaults, HandlesOverOneFileShareOneStoreAndLoseNoWrite) {
    TempFolder tmp;
    auto file = tmp / "Pontil" / "defaults.json";
    std::filesystem::create_directories(tmp / "Pontil");
    std::filesystem::create_directory_symlink(tmp / "Pontil", tmp / "link");
    {
        auto first = Defaults::atPath(file);
        // The same file spelt otherwise: through "." and through a symbolic link.
        auto second = Defaults::atPath(tmp / "Pontil" / "." / "defaults.json");
        auto third = Defaults::atPath(tmp / "link" / "defaults.json");
        EXPECT_EQ(first, second);
        EXPECT_EQ(first, third);
        EXPECT_NE(first, Defaults::atPath(tmp / "Pontil" / "other.json"));

        DefaultsTrustStore(first).trust("phone", std::vector<uint8_t>{1, 2, 3});
        second->set("deviceName", JSONValue("Desk"));
        third->set("volume", JSONValue(7));
        EXPECT_EQ(DefaultsTrustStore(second).certificate("phone"), (std::vector<uint8_t>{1, 2, 3}));
    }
    // Reopened once every handle is gone: read back from the file.
    auto reopened = Defaults::atPath(file);
    EXPECT_EQ(DefaultsTrustStore(reopened).certificate("phone"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(reopened->string("deviceName"), "Desk");
    EXPECT_EQ(reopened->integer("volume"), 7);
}

TEST(Defaults, StandardIsTheStoreAtTheStandardPath) {
    TempFolder tmp;
    test::EnvironmentChanges environment;
    environment.set("XDG_CONFIG_HOME", tmp.path());
    auto standard = Defaults::standard();
    EXPECT_EQ(standard, Defaults::standard());
    EXPECT_EQ(standard, Defaults::atPath(tmp / "Pontil" / "defaults.json"));
}

TEST(Defaults, StandardPathFollowsXdgConfigHome) {
    test::EnvironmentChanges environment;
    environment.set("HOME", "/home/someone");
    environment.set("XDG_CONFIG_HOME", "/tmp/cfg");
    EXPECT_EQ(Defaults::standardPath(), "/tmp/cfg/Pontil/defaults.json");
    environment.set("XDG_CONFIG_HOME", "relative/cfg");  // not absolute: ignored
    EXPECT_EQ(Defaults::standardPath(), "/home/someone/.config/Pontil/defaults.json");
    environment.unset("XDG_CONFIG_HOME");
    EXPECT_EQ(Defaults::standardPath(), "/home/someone/.config/Pontil/defaults.json");
}

}  // namespace
}  // namespace pontil

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <vector>

#include "PontilKit/base/Defaults.h"
#include "PontilKit/base/FileReplace.h"
#include "tests/kit/IdentityTestSupport.h"
#include "tests/support/TestFiles.h"

using namespace pontil;
using test::TempFolder;

namespace {

mode_t modeOf(const std::filesystem::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

size_t entries(const std::filesystem::path& folder) {
    return size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// The mode is the one asked for whatever the umask, on a new file and on one
// that had another mode, and nothing but the file is left in the folder.
TEST(ReplaceFile, WritesTheWholeFileWithItsModeAndLeavesNoTemporary) {
    struct Case {
        mode_t mode;
        bool existed;
    };
    for (Case c : {Case{0600, false}, Case{0644, false}, Case{0600, true}, Case{0644, true}}) {
        SCOPED_TRACE(::testing::Message() << std::oct << c.mode << " existed " << c.existed);
        TempFolder folder;
        auto file = folder.path() / "settings.json";
        if (c.existed) {
            test::writeFile(file, std::string(5000, 'o'));
            ::chmod(file.c_str(), 0666);
        }
        mode_t before = ::umask(0077);
        auto failed = replaceFile(file, "new", c.mode);
        ::umask(before);
        ASSERT_FALSE(failed) << failed->describe("the file");
        EXPECT_EQ(test::readFile(file), "new");
        EXPECT_EQ(modeOf(file), c.mode);
        EXPECT_EQ(entries(folder.path()), 1u);
    }
}

// Each failing step is named, what stood at the path stays as it was, and no
// temporary is left behind.
TEST(ReplaceFile, AFailureNamesItsStepAndKeepsTheOldFile) {
    TempFolder folder;
    auto missing = folder.path() / "gone" / "file";
    auto failed = replaceFile(missing, "x");
    ASSERT_TRUE(failed);
    EXPECT_STREQ(failed->step, "create");
    EXPECT_EQ(failed->describe("the file"), "could not create the file: No such file or directory");

    auto inTheWay = folder.path() / "folder";
    std::filesystem::create_directories(inTheWay / "inside");
    failed = replaceFile(inTheWay, "x");
    ASSERT_TRUE(failed);
    EXPECT_STREQ(failed->step, "replace");
    EXPECT_TRUE(std::filesystem::is_directory(inTheWay / "inside"));
    EXPECT_EQ(entries(folder.path()), 1u);
}

// Only a folder the program made, or one of its own "Pontil" folders, is
// narrowed; a shared folder, another user's and a link's target are left as
// they were and a write into them fails, naming the folder.
TEST(PrivateFolder, NarrowsOnlyFoldersOfItsOwn) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        std::function<fs::path(const fs::path&)> prepare;  // the folder asked for
        bool made;
        mode_t mode;  // the folder's mode afterwards (followed through links)
    };
    std::vector<int> held;  // checked folders the program holds open
    const Case cases[] = {
        {"a new folder", [](const fs::path& at) { return at / "new" / "deeper"; }, true, 0700},
        {"the program's own wide folder",
         [](const fs::path& at) {
             fs::create_directories(at / "Pontil");
             ::chmod((at / "Pontil").c_str(), 0755);
             return at / "Pontil";
         },
         true, 0700},
        {"a wide folder inside it",
         [](const fs::path& at) {
             fs::create_directories(at / "Pontil" / "Files");
             ::chmod((at / "Pontil" / "Files").c_str(), 0775);
             return at / "Pontil" / "Files";
         },
         true, 0700},
        {"a wide folder inside its own folder, named through the descriptor held",
         [&](const fs::path& at) {
             fs::create_directories(at / "Pontil" / "Widget");
             ::chmod((at / "Pontil").c_str(), 0700);
             ::chmod((at / "Pontil" / "Widget").c_str(), 0755);
             held.push_back(::open((at / "Pontil").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
             return fs::path("/proc/self/fd/" + std::to_string(held.back())) / "Widget";
         },
         true, 0700},
        {"a sticky shared folder",
         [](const fs::path& at) {
             fs::create_directories(at / "shared");
             ::chmod((at / "shared").c_str(), 01777);
             return at / "shared";
         },
         false, 01777},
        {"a wide folder of the user's that the program did not make",
         [](const fs::path& at) {
             fs::create_directories(at / "projects");
             ::chmod((at / "projects").c_str(), 0755);
             return at / "projects";
         },
         false, 0755},
        {"another user's folder",
         [](const fs::path& at) {
             fs::create_directories(at / "Pontil");
             ::chmod((at / "Pontil").c_str(), 0755);
             EXPECT_EQ(::chown((at / "Pontil").c_str(), 65534, 65534), 0);
             return at / "Pontil";
         },
         false, 0755},
        // A dotfiles checkout, as git makes its folders: used, not narrowed.
        {"a link to a folder of the user's that others may read",
         [](const fs::path& at) {
             fs::create_directories(at / "dotfiles");
             ::chmod((at / "dotfiles").c_str(), 0755);
             fs::create_symlink(at / "dotfiles", at / "Pontil");
             return at / "Pontil";
         },
         true, 0755},
        {"a link to a folder others may write",
         [](const fs::path& at) {
             fs::create_directories(at / "elsewhere");
             ::chmod((at / "elsewhere").c_str(), 0777);
             fs::create_symlink(at / "elsewhere", at / "Pontil");
             return at / "Pontil";
         },
         false, 0777},
        {"a link to another user's folder",
         [](const fs::path& at) {
             fs::create_directories(at / "theirs");
             ::chmod((at / "theirs").c_str(), 0755);
             EXPECT_EQ(::chown((at / "theirs").c_str(), 65534, 65534), 0);
             fs::create_symlink(at / "theirs", at / "Pontil");
             return at / "Pontil";
         },
         false, 0755},
        {"a link to a private folder of the user's",
         [](const fs::path& at) {
             fs::create_directories(at / "dotfiles");
             ::chmod((at / "dotfiles").c_str(), 0700);
             fs::create_symlink(at / "dotfiles", at / "Pontil");
             return at / "Pontil";
         },
         true, 0700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what).find("another user's") != std::string::npos && ::geteuid() != 0)
            continue;
        TempFolder folder;
        const fs::path asked = c.prepare(folder.path());
        auto made = makePrivateFolder(asked);
        EXPECT_EQ(bool(made), c.made) << (made ? "" : made.error().description());
        EXPECT_EQ(modeOf(asked), c.mode);
        if (!made) {
            EXPECT_NE(made.error().description().find(asked.string()), std::string::npos)
                << made.error().description();
            EXPECT_NE(made.error().description().find("left as it is"), std::string::npos)
                << made.error().description();
        }
        // The settings' writer goes through it: a write there happens or
        // fails with it.
        EXPECT_EQ(Defaults::writeFile(asked / "defaults.json", "{}"), c.made);
        EXPECT_EQ(fs::exists(asked / "defaults.json"), c.made);
        if (c.made) {
            EXPECT_EQ(modeOf(asked / "defaults.json"), 0600u);
        }
        EXPECT_EQ(modeOf(asked), c.mode);
    }
    for (int fd : held) ::close(fd);
}

// A malformed file is set aside under the first name nothing holds, an
// earlier copy and a link there left as they are, also where the file
// system cannot rename without replacing (NFS answers EINVAL, others
// ENOSYS); any other refusal fails, naming the file, and leaves it in place.
TEST(MoveAside, TakesTheFirstFreeNameWhereverTheFileSystemCannotRefuseToReplace) {
    namespace fs = std::filesystem;
    static int refusal = 0;  // what the file system answers a rename that must not replace
    const NoReplaceRename refusing = [](const char*, const char*) { return refusal; };
    const struct {
        const char* what;
        NoReplaceRename rename;
        int refused;
    } cases[] = {
        {"this file system", renameNoReplace, 0},
        {"NFS", refusing, EINVAL},
        {"a file system without the call", refusing, ENOSYS},
        {"one that does not support it", refusing, EOPNOTSUPP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        refusal = c.refused;
        TempFolder folder;
        const fs::path file = folder / "defaults.json";
        test::writeFile(file, "{cut short");
        test::writeFile(folder / "defaults.json.corrupt", "{earlier");
        fs::create_symlink(folder / "elsewhere", folder / "defaults.json.corrupt.2");

        auto aside = moveAside(file, ".corrupt", c.rename);
        ASSERT_TRUE(aside) << aside.error().description();
        EXPECT_EQ(*aside, fs::path(folder / "defaults.json.corrupt.3"));
        EXPECT_EQ(test::readFile(folder / "defaults.json.corrupt.3"), "{cut short");
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        EXPECT_EQ(test::readFile(folder / "defaults.json.corrupt"), "{earlier");
        EXPECT_TRUE(fs::is_symlink(folder / "defaults.json.corrupt.2"));
        EXPECT_FALSE(fs::exists(folder / "elsewhere"));
        EXPECT_EQ(entries(folder.path()), 3u);

        // Gone already: nothing to keep, and nothing claimed.
        auto gone = moveAside(file, ".corrupt", c.rename);
        ASSERT_TRUE(gone);
        EXPECT_FALSE(*gone);
        EXPECT_EQ(entries(folder.path()), 3u);
    }

    TempFolder folder;
    test::writeFile(folder / "defaults.json", "{cut short");
    refusal = EACCES;
    auto refused = moveAside(folder / "defaults.json", ".corrupt", refusing);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(), "could not set " +
                                                 (folder / "defaults.json").string() +
                                                 " aside: " + std::strerror(EACCES));
    EXPECT_EQ(test::readFile(folder / "defaults.json"), "{cut short");
    EXPECT_EQ(entries(folder.path()), 1u);
}

}  // namespace

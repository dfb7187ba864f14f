#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>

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

}  // namespace

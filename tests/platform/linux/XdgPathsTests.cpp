#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <map>

#include "Pontil/platform/linux/InstanceLock.h"
#include "Pontil/platform/linux/XdgPaths.h"
#include "PontilKit/base/FileReplace.h"
#include "tests/support/ChildReport.h"
#include "tests/support/Needs.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

std::filesystem::path databaseHome() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

// The phone-files folder is where the file-system program looks for the
// bridge: under the home the user database gives, whatever $HOME says, unless
// an absolute $XDG_DATA_HOME names the data folder.
TEST(PhoneDrivesFolder, TheProgramsPathsFollowTheFileSystemsRule) {
    const auto home = databaseHome();
    ASSERT_FALSE(home.empty());
    ASSERT_NE(home, "/elsewhere");
    struct Case {
        const char* name;
        std::map<std::string, std::string> variables;
        std::filesystem::path folder;
    } cases[] = {
        {"HOME elsewhere", {{"HOME", "/elsewhere"}}, home / ".local/share/Pontil/Files"},
        {"no HOME", {}, home / ".local/share/Pontil/Files"},
        {"absolute data home",
         {{"HOME", "/elsewhere"}, {"XDG_DATA_HOME", "/data"}},
         "/data/Pontil/Files"},
        {"relative data home",
         {{"HOME", "/elsewhere"}, {"XDG_DATA_HOME", "data"}},
         home / ".local/share/Pontil/Files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XdgPaths paths([&](std::string_view name) -> std::optional<std::string> {
            auto found = c.variables.find(std::string(name));
            if (found == c.variables.end()) return std::nullopt;
            return found->second;
        });
        EXPECT_EQ(paths.phoneFiles(), c.folder);
    }
}

// Once the data folder was checked and locked, every file kept there, the
// endpoints' folder's among them, is found in the folder that was checked:
// another folder put in its place later (a link to another user's folder)
// gets nothing. What the user reads still names the folder as spelt. In a child: the checked folder
// stands for the rest of the process's life.
TEST(XdgPaths, FilesOfTheDataFolderStayInTheFolderThatWasChecked) {
    test::TempFolder folder;
    const auto data = folder.path() / "data";
    const std::string said = test::reportFromChild([&]() -> std::string {
        XdgPaths paths([&](std::string_view name) -> std::optional<std::string> {
            if (name == "XDG_DATA_HOME") return data.string();
            if (name == "HOME") return folder.path().string();
            return std::nullopt;
        });
        const auto spelt = paths.applicationSupport();
        auto lock = InstanceLock::take(InstanceLock::fileIn(spelt));
        if (!lock) return "not locked";
        XdgPaths::useCheckedFolder(spelt, lock->folder());
        std::error_code error;
        std::filesystem::rename(spelt, data / "checked", error);
        std::filesystem::create_directories(data / "theirs", error);
        std::filesystem::create_directory_symlink(data / "theirs", spelt, error);
        if (error) return "not swapped: " + error.message();
        if (replaceFile(paths.applicationSupport() / "device.key", "key")) return "key not written";
        if (!makePrivateFolder(paths.phoneFiles()) ||
            replaceFile(paths.phoneFiles() / "endpoint.json", "{}"))
            return "endpoint not written";
        // What the user reads names the folder as the user knows it.
        const auto shown = XdgPaths::shown("could not read " +
                                           (paths.applicationSupport() / "device.key").string());
        if (shown != "could not read " + (spelt / "device.key").string()) return "shown " + shown;
        const std::string other = lock->folder().string() + "0/x";
        if (XdgPaths::shown(other) != other) return "another descriptor's name changed";
        return "written";
    });
    EXPECT_EQ(said, "written");
    EXPECT_EQ(test::readFile(data / "checked/device.key"), "key");
    EXPECT_EQ(test::readFile(data / "checked/Files/endpoint.json"), "{}");
    EXPECT_TRUE(std::filesystem::is_empty(data / "theirs"));
}

// The downloads folder is named by the user's own user-dirs.dirs; one of
// another user's at that place names nothing, so the downloads stay in the
// home's Downloads.
TEST(XdgPaths, OnlyTheUsersOwnUserDirsNamesTheDownloadsFolder) {
    if (::geteuid() != 0) PONTIL_SKIP() << "needs root to give a file to another user";
    struct Case {
        const char* name;
        uid_t owner;
        const char* downloads;  // under the home
    } cases[] = {
        {"the user's", ::geteuid(), "Incoming"},
        {"another user's", 65534, "Downloads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const auto dirs = folder.path() / ".config/user-dirs.dirs";
        std::filesystem::create_directories(dirs.parent_path());
        test::writeFile(dirs, "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n");
        ASSERT_EQ(::chown(dirs.c_str(), c.owner, c.owner), 0);
        XdgPaths paths([&](std::string_view name) -> std::optional<std::string> {
            if (name == "HOME") return folder.path().string();
            return std::nullopt;
        });
        EXPECT_EQ(paths.downloads(), folder.path() / c.downloads);
    }
}

}  // namespace
}  // namespace pontil

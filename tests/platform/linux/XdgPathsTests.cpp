#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <map>

#include "Pontil/platform/linux/XdgPaths.h"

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

}  // namespace
}  // namespace pontil

// The browser endpoint: its file text, the token line and its check, where
// the file lies and how it is written (owner-only from its creation).

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>

#include "PontilKit/messages/BrowserEndpoint.h"
#include "tests/support/Needs.h"
#include "tests/support/TestFiles.h"

using namespace pontil;

namespace {

mode_t endpointModeOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

TEST(BrowserEndpointJson, PortBeforeTokenAndTheHelloLineHasOnlyTheToken) {
    BrowserEndpoint endpoint{4242, "0123456789abcdef0123456789abcdef"};
    EXPECT_EQ(endpoint.json(), R"({"port":4242,"token":"0123456789abcdef0123456789abcdef"})");
    EXPECT_EQ(endpoint.helloLine(), R"({"token":"0123456789abcdef0123456789abcdef"})");
    EXPECT_EQ(BrowserEndpoint::fromJson(endpoint.json()), endpoint);
}

TEST(BrowserEndpointJson, ParsingTakesOnlyAPortInRangeAndANonEmptyToken) {
    struct Case {
        const char* text;
        std::optional<BrowserEndpoint> expected;
    };
    const std::vector<Case> cases = {
        {R"({"port":1,"token":"t"})", BrowserEndpoint{1, "t"}},
        {R"({"port":65535,"token":"t","extra":[1]})", BrowserEndpoint{65535, "t"}},
        {R"({"port":8080.0,"token":"t"})", BrowserEndpoint{8080, "t"}},
        {R"({"port":8080.5,"token":"t"})", std::nullopt},
        {R"({"port":0,"token":"t"})", std::nullopt},
        {R"({"port":65536,"token":"t"})", std::nullopt},
        {R"({"port":-80,"token":"t"})", std::nullopt},
        {R"({"port":"80","token":"t"})", std::nullopt},
        {R"({"port":1e300,"token":"t"})", std::nullopt},
        {R"({"port":80,"token":""})", std::nullopt},
        {R"({"port":80,"token":7})", std::nullopt},
        {R"({"port":80})", std::nullopt},
        {R"({"token":"t"})", std::nullopt},
        {R"([{"port":80,"token":"t"}])", std::nullopt},
        {R"({"port":80,"token":"t")", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BrowserEndpoint::fromJson(c.text), c.expected);
    }
}

TEST(BrowserEndpointToken, OnlyTheExactTokenInAnObjectIsAccepted) {
    BrowserEndpoint endpoint{80, "00aabbccddeeff00112233445566778f"};
    struct Case {
        std::string line;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {endpoint.helloLine(), true},
        {R"({"browser":"x","port":1,"token":"00aabbccddeeff00112233445566778f"})", true},
        {R"({"token":"00AABBCCDDEEFF00112233445566778F"})", false},
        {R"({"token":"00aabbccddeeff00112233445566778"})", false},
        {R"({"token":"00aabbccddeeff00112233445566778f0"})", false},
        {R"({"token":"00aabbccddeeff00112233445566778e"})", false},
        {R"({"token":""})", false},
        {R"({"token":1234})", false},
        {R"({"token":null})", false},
        {R"({})", false},
        {R"(["00aabbccddeeff00112233445566778f"])", false},
        {R"("00aabbccddeeff00112233445566778f")", false},
        {"00aabbccddeeff00112233445566778f", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(endpoint.accepts(c.line), c.accepted);
    }
}

TEST(BrowserEndpointToken, NewTokensAre32LowerHexDigitsAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        auto token = BrowserEndpoint::newToken();
        EXPECT_EQ(token.size(), 32u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(BrowserEndpointFile, LiesBesideTheFilesFolderOfTheDataFolder) {
    passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    const std::string realHome = entry->pw_dir;
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::filesystem::path expected;
    };
    const std::vector<Case> cases = {
        {"absolute XDG", {{"XDG_DATA_HOME", "/x/data"}}, "/x/data/Pontil/Browser/endpoint.json"},
        {"relative XDG",
         {{"XDG_DATA_HOME", "data"}, {"HOME", "/h"}},
         realHome + "/.local/share/Pontil/Browser/endpoint.json"},
        {"another HOME", {{"HOME", "/h"}}, realHome + "/.local/share/Pontil/Browser/endpoint.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = BrowserEndpoint::file([&](std::string_view name) -> std::optional<std::string> {
            auto it = c.environment.find(std::string(name));
            if (it == c.environment.end()) return std::nullopt;
            return it->second;
        });
        EXPECT_EQ(file, c.expected);
    }
}

// The token must never be readable by others, whatever the umask and
// whatever file or folder was there before.
class BrowserEndpointSaving : public ::testing::Test {
  protected:
    void SetUp() override { oldMask_ = ::umask(0); }
    void TearDown() override { ::umask(oldMask_); }
    std::filesystem::path folder() const { return temp_.path() / "data/Pontil/Browser"; }
    std::filesystem::path file() const { return folder() / "endpoint.json"; }

    test::TempFolder temp_;
    mode_t oldMask_ = 0;
};

TEST_F(BrowserEndpointSaving, WritesAnOwnerOnlyFileInOwnerOnlyFolders) {
    BrowserEndpoint endpoint{5151, BrowserEndpoint::newToken()};
    ASSERT_TRUE(endpoint.save(file()));
    EXPECT_EQ(endpointModeOf(file()), 0600);
    EXPECT_EQ(endpointModeOf(folder()), 0700);
    EXPECT_EQ(endpointModeOf(temp_.path() / "data"), 0700);
    EXPECT_EQ(test::readFile(file()), endpoint.json());  // no line end
    EXPECT_EQ(BrowserEndpoint::load(file()), endpoint);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 1);
}

TEST_F(BrowserEndpointSaving, ReplacesAnOpenFileAndNarrowsAnOpenFolder) {
    std::filesystem::create_directories(folder());
    ::chmod(folder().c_str(), 0755);
    writeText(file(), R"({"port":1,"token":"old"})");
    ::chmod(file().c_str(), 0644);
    ASSERT_TRUE((BrowserEndpoint{2, "new"}).save(file()));
    EXPECT_EQ(endpointModeOf(file()), 0600);
    EXPECT_EQ(endpointModeOf(folder()), 0700);
    EXPECT_EQ(BrowserEndpoint::load(file()), (BrowserEndpoint{2, "new"}));
}

TEST_F(BrowserEndpointSaving, AFailingStepIsReportedAndLeavesNoTemporary) {
    writeText(temp_.path() / "data", "a file where the folder goes");
    auto noFolder = (BrowserEndpoint{2, "t"}).save(file());
    ASSERT_FALSE(noFolder);
    EXPECT_NE(noFolder.error().description().find("could not create"), std::string::npos);

    // A folder where the file goes: the rename fails, the temporary goes.
    auto other = temp_.path() / "other";
    std::filesystem::create_directories(other / "endpoint.json");
    ::chmod(other.c_str(), 0700);
    EXPECT_FALSE((BrowserEndpoint{3, "t"}).save(other / "endpoint.json"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(other), {}), 1);
}

// A dotfiles manager's link stays, and the file it names is replaced.
TEST_F(BrowserEndpointSaving, ALinkThereIsWrittenThrough) {
    const auto kept = temp_.path() / "dotfiles" / "endpoint.json";
    std::filesystem::create_directories(kept.parent_path());
    // The user's, and no one else may write in it (the umask here is 0).
    ::chmod(kept.parent_path().c_str(), 0755);
    std::filesystem::create_directories(folder());
    std::filesystem::create_symlink(kept, file());
    ASSERT_TRUE((BrowserEndpoint{2, "new"}).save(file()));
    EXPECT_TRUE(std::filesystem::is_symlink(file()));
    EXPECT_EQ(BrowserEndpoint::load(kept), (BrowserEndpoint{2, "new"}));
    EXPECT_EQ(endpointModeOf(kept), 0600);
}

TEST_F(BrowserEndpointSaving, LoadGivesNothingForAnythingButAnEndpoint) {
    EXPECT_EQ(BrowserEndpoint::load(file()), std::nullopt);
    std::filesystem::create_directories(folder());
    for (std::string content :
         {std::string(""), std::string("\xff\xfe"), std::string(R"({"port":0,"token":"t"})"),
          std::string(R"({"port":80,"token":"t"})") + std::string(5000, ' ')}) {
        SCOPED_TRACE(content.substr(0, 40));
        writeText(file(), content);
        EXPECT_EQ(BrowserEndpoint::load(file()), std::nullopt);
    }
    std::filesystem::remove(file());
    std::filesystem::create_directory(file());  // a folder in its place
    EXPECT_EQ(BrowserEndpoint::load(file()), std::nullopt);
}

// Another user's endpoint would send the browser's messages to a program of
// theirs: only the user's own file is read.
TEST_F(BrowserEndpointSaving, LoadReadsOnlyTheUsersOwnFile) {
    if (::geteuid() != 0) PONTIL_SKIP() << "needs root to give the file to another user";
    std::filesystem::create_directories(folder());
    writeText(file(), R"({"port":4000,"token":"t"})");
    ASSERT_NE(BrowserEndpoint::load(file()), std::nullopt);
    ASSERT_EQ(::chown(file().c_str(), 65534, 65534), 0);
    EXPECT_EQ(BrowserEndpoint::load(file()), std::nullopt);
}

}  // namespace

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include "PontilKit/messages/PhoneDriveMessage.h"
#include "tests/kit/IdentityTestSupport.h"

namespace phone_drive_message_tests {

using namespace pontil;
namespace Drive = pontil::PhoneDriveMessage;

namespace {

Drive::Item item(std::string path, bool isFolder = false, int64_t size = 3, int64_t modified = 7) {
    return {std::move(path), isFolder, size, modified};
}

std::string text(const JSONValue& value) {
    return value.encoded().value_or("<unencodable>");
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

}  // namespace

TEST(PhoneDriveMessageCodec, RequestsWriteOptionalKeysOnlyWhenSet) {
    Drive::Request bare{"t", "p", Drive::Action::list, "/", std::nullopt, std::nullopt};
    Drive::Request move{"t", "p", Drive::Action::move, "/a", "/b", std::nullopt};
    Drive::Request upload{"t", "p", Drive::Action::upload, "/a", std::nullopt, "/up/x"};
    const std::pair<Drive::Request, std::string> cases[] = {
        {bare, R"({"action":"list","path":"/","phone":"p","token":"t"})"},
        {move, R"({"action":"move","path":"/a","phone":"p","to":"/b","token":"t"})"},
        {upload, R"({"action":"upload","file":"/up/x","path":"/a","phone":"p","token":"t"})"},
    };
    for (const auto& [request, json] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(text(Drive::toJson(request)), json);
        EXPECT_EQ(Drive::decodeRequest(json), request);
        EXPECT_EQ(Drive::line(request), json + "\n");
    }
}

TEST(PhoneDriveMessageCodec, RequestDecodingFollowsTheKeyRules) {
    Drive::Request bare{"t", "p", Drive::Action::delete_, "/x", std::nullopt, std::nullopt};
    const std::pair<const char*, std::optional<Drive::Request>> cases[] = {
        {R"({"token":"t","phone":"p","action":"delete","path":"/x"})", bare},
        {R"({"token":"t","phone":"p","action":"delete","path":"/x","to":null,"file":null})", bare},
        {R"({"path":"/x","extra":{"a":[1]},"action":"delete","phone":"p","token":"t"})", bare},
        {R"(  {"token":"t","phone":"p","action":"delete","path":"\/x"} )", bare},
        {R"({"token":"t","phone":"p","action":"copy","path":"/x"})", std::nullopt},
        {R"({"token":"t","phone":"p","action":"Delete","path":"/x"})", std::nullopt},
        {R"({"token":"t","phone":"p","action":1,"path":"/x"})", std::nullopt},
        {R"({"phone":"p","action":"delete","path":"/x"})", std::nullopt},
        {R"({"token":null,"phone":"p","action":"delete","path":"/x"})", std::nullopt},
        {R"({"token":"t","action":"delete","path":"/x"})", std::nullopt},
        {R"({"token":"t","phone":"p","action":"delete"})", std::nullopt},
        {R"({"token":7,"phone":"p","action":"delete","path":"/x"})", std::nullopt},
        {R"({"token":"t","phone":"p","action":"delete","path":"/x","to":5})", std::nullopt},
        {R"({"token":"t","phone":"p","action":"delete","path":"/x","file":[]})", std::nullopt},
        {R"([{"token":"t","phone":"p","action":"delete","path":"/x"}])", std::nullopt},
        {R"({"token":"t","phone":"p","action":"delete","path":"/x")", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [json, expected] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(Drive::decodeRequest(json), expected);
    }
}

TEST(PhoneDriveMessageCodec, RepliesRoundTripAndWriteOnlyWhatIsSet) {
    Drive::Reply empty;
    Drive::Reply offline;
    offline.error = "offline";
    Drive::Reply listed;
    listed.files =
        std::vector{item("/DCIM", true, 0, 0), item("/a \"b\"\n.txt", false, 1 << 20, -1)};
    Drive::Reply none;
    none.files.emplace();
    Drive::Reply downloaded;
    downloaded.files.emplace();
    downloaded.file = item("/x.jpg");
    downloaded.saved = "/home/u/Files/Downloads/ABC";
    const std::pair<Drive::Reply, std::string> cases[] = {
        {empty, "{}"},
        {offline, R"({"error":"offline"})"},
        {none, R"({"files":[]})"},
        {listed, R"({"files":[{"isFolder":true,"modified":0,"path":"/DCIM","size":0},)"
                 R"({"isFolder":false,"modified":-1,"path":"/a \"b\"\n.txt","size":1048576}]})"},
        {downloaded,
         R"({"file":{"isFolder":false,"modified":7,"path":"/x.jpg","size":3},"files":[],)"
         R"("saved":"/home/u/Files/Downloads/ABC"})"},
    };
    for (const auto& [reply, json] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(text(Drive::toJson(reply)), json);
        EXPECT_EQ(Drive::decodeReply(json), reply);
        // A line feed inside a name is escaped: the line's only one is its end.
        auto line = Drive::line(reply);
        EXPECT_EQ(line.find('\n'), line.size() - 1);
    }
}

TEST(PhoneDriveMessageCodec, ReplyDecodingFailsAsAWholeOnABadPart) {
    Drive::Reply nulls;
    const std::pair<const char*, std::optional<Drive::Reply>> cases[] = {
        {R"({"error":null,"files":null,"file":null,"saved":null,"other":1})", nulls},
        {R"({"files":[{"path":"/a","isFolder":false,"modified":0}]})", std::nullopt},
        {R"({"file":{"path":"/a","isFolder":false,"modified":0}})", std::nullopt},
        {R"({"files":[{"path":"/a","isFolder":false,"size":1,"modified":0},7]})", std::nullopt},
        {R"({"files":{}})", std::nullopt},
        {R"({"error":false})", std::nullopt},
        {R"({"saved":1})", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& [json, expected] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(Drive::decodeReply(json), expected);
    }
}

TEST(PhoneDriveMessageCodec, ItemsNeedAllFourKeysWithTheirTypes) {
    const std::pair<const char*, std::optional<Drive::Item>> cases[] = {
        {R"({"path":"/a","isFolder":true,"size":9007199254740993,"modified":-5})",
         item("/a", true, 9007199254740993, -5)},
        {R"({"isFolder":false,"size":1,"modified":0})", std::nullopt},
        {R"({"path":"/a","size":1,"modified":0})", std::nullopt},
        {R"({"path":"/a","isFolder":false,"modified":0})", std::nullopt},
        {R"({"path":"/a","isFolder":false,"size":1})", std::nullopt},
        {R"({"path":"/a","isFolder":false,"size":null,"modified":0})", std::nullopt},
        {R"({"path":"/a","isFolder":"true","size":1,"modified":0})", std::nullopt},
        {R"({"path":"/a","isFolder":1,"size":1,"modified":0})", std::nullopt},
        {R"({"path":"/a","isFolder":false,"size":1.5,"modified":0})", std::nullopt},
        {R"({"path":"/a","isFolder":false,"size":"1","modified":0})", std::nullopt},
        {R"({"path":"/a","isFolder":false,"size":1e30,"modified":0})", std::nullopt},
    };
    for (const auto& [json, expected] : cases) {
        SCOPED_TRACE(json);
        auto value = JSONValue::decode(json);
        ASSERT_TRUE(value);
        EXPECT_EQ(Drive::itemFromJson(*value), expected);
    }
}

TEST(PhoneDriveMessageCodec, EndpointPortsAreIntegersInRange) {
    const std::pair<const char*, std::optional<Drive::Endpoint>> cases[] = {
        {R"({"port":0,"token":"t"})", Drive::Endpoint{0, "t"}},
        {R"({"port":65535,"token":"t","old":true})", Drive::Endpoint{65535, "t"}},
        {R"({"port":65536,"token":"t"})", std::nullopt},
        {R"({"port":-1,"token":"t"})", std::nullopt},
        {R"({"port":"80","token":"t"})", std::nullopt},
        {R"({"port":80.5,"token":"t"})", std::nullopt},
        {R"({"port":80})", std::nullopt},
        {R"({"token":"t"})", std::nullopt},
    };
    for (const auto& [json, expected] : cases) {
        SCOPED_TRACE(json);
        auto value = JSONValue::decode(json);
        ASSERT_TRUE(value);
        EXPECT_EQ(Drive::endpointFromJson(*value), expected);
    }
}

TEST(PhoneDriveMessagePaths, JoinNameAndParent) {
    EXPECT_EQ(Drive::join("/", "x"), "/x");
    EXPECT_EQ(Drive::join("/DCIM", "x"), "/DCIM/x");
    EXPECT_EQ(Drive::join("/DCIM/Camera", "a b.jpg"), "/DCIM/Camera/a b.jpg");

    struct Case {
        const char* path;
        const char* name;
        const char* parent;
    };
    const Case cases[] = {
        {"/", "/", "/"},         {"/DCIM/a.jpg", "a.jpg", "/DCIM"},
        {"/a", "a", "/"},        {"/DCIM/", "DCIM", "/"},
        {"/a/b/c", "c", "/a/b"}, {"//", "/", "/"},
        {"/a//b", "b", "/a"},    {"a", "a", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Drive::name(c.path), c.name);
        EXPECT_EQ(Drive::parent(c.path), c.parent);
        EXPECT_EQ(item(c.path).name(), c.name);
        EXPECT_EQ(item(c.path).parent(), c.parent);
    }
}

TEST(PhoneDriveMessagePaths, FolderIsInTheDataFolderUnderTheRealHome) {
    passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    const std::string realHome = entry->pw_dir;
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"absolute XDG", {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/h"}}, "/x/data/Pontil/Files"},
        {"relative XDG",
         {{"XDG_DATA_HOME", "data"}, {"HOME", "/h"}},
         realHome + "/.local/share/Pontil/Files"},
        {"no XDG, another HOME",
         {{"HOME", "/sandbox/home"}},
         realHome + "/.local/share/Pontil/Files"},
        {"nothing", {}, realHome + "/.local/share/Pontil/Files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto folder = Drive::folder([&](std::string_view name) -> std::optional<std::string> {
            auto it = c.environment.find(std::string(name));
            if (it == c.environment.end()) return std::nullopt;
            return it->second;
        });
        EXPECT_EQ(folder, c.expected);
        EXPECT_EQ(Drive::endpointFile(folder), c.expected / "endpoint.json");
        EXPECT_EQ(Drive::uploads(folder), c.expected / "Uploads");
        EXPECT_EQ(Drive::downloads(folder), c.expected / "Downloads");
    }
}

// The endpoint file holds the token: it must never be readable by others,
// not even for a moment, whatever the umask and whatever was there before.
class PhoneDriveMessageEndpointFile : public ::testing::Test {
  protected:
    void SetUp() override { oldMask_ = ::umask(0); }
    void TearDown() override { ::umask(oldMask_); }

    std::filesystem::path folder() const { return temp_.path() / "data/Pontil/Files"; }
    std::filesystem::path file() const { return Drive::endpointFile(folder()); }

    pontil::test::TempFolder temp_;
    mode_t oldMask_ = 0;
};

TEST_F(PhoneDriveMessageEndpointFile, SaveIsOwnerOnlyAndHoldsExactlyPortAndToken) {
    const Drive::Endpoint endpoint{4242, "0123456789abcdef0123456789abcdef"};
    ASSERT_TRUE(Drive::save(endpoint, folder()));

    EXPECT_EQ(modeOf(file()), 0600);
    EXPECT_EQ(modeOf(folder()), 0700);
    EXPECT_EQ(modeOf(temp_.path() / "data"), 0700);
    auto value = JSONValue::decode(pontil::test::readFile(file()));
    ASSERT_TRUE(value && value->asObject());
    std::set<std::string> keys;
    for (const auto& [key, member] : *value->asObject()) keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"port", "token"}));
    EXPECT_EQ(Drive::load(folder()), endpoint);
    // Only the file itself: no temporary copy is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder()), {}), 1);
}

// A dotfiles manager's link stays, and the file it names is replaced.
TEST_F(PhoneDriveMessageEndpointFile, SaveWritesThroughALink) {
    const auto kept = temp_.path() / "dotfiles" / "endpoint.json";
    std::filesystem::create_directories(kept.parent_path());
    // The user's, and no one else may write in it (the umask here is 0).
    ::chmod(kept.parent_path().c_str(), 0755);
    std::filesystem::create_directories(folder());
    ::chmod(folder().c_str(), 0700);
    std::filesystem::create_symlink(kept, file());
    const Drive::Endpoint endpoint{4242, "0123456789abcdef0123456789abcdef"};
    ASSERT_TRUE(Drive::save(endpoint, folder()));
    EXPECT_TRUE(std::filesystem::is_symlink(file()));
    EXPECT_EQ(Drive::load(kept.parent_path()), endpoint);
}

TEST_F(PhoneDriveMessageEndpointFile, SaveNarrowsWhatWasThereBefore) {
    std::filesystem::create_directories(folder());
    ::chmod(folder().c_str(), 0755);
    pontil::test::writeFile(file(), R"({"port":1,"token":"old"})");
    ::chmod(file().c_str(), 0644);

    ASSERT_TRUE(Drive::save({5, "new"}, folder()));
    EXPECT_EQ(modeOf(file()), 0600);
    EXPECT_EQ(modeOf(folder()), 0700);
    EXPECT_EQ(Drive::load(folder()), (Drive::Endpoint{5, "new"}));
}

TEST_F(PhoneDriveMessageEndpointFile, LoadGivesNothingForAnythingButAnEndpoint) {
    EXPECT_EQ(Drive::load(folder()), std::nullopt);  // no file, no folder
    std::filesystem::create_directories(folder());
    const char* contents[] = {
        "",
        R"({"port":70000,"token":"t"})",
        R"({"port":80})",
        "{\"port\":80,\"token\":\"t\"",
        R"([{"port":80,"token":"t"}])",
    };
    for (const char* content : contents) {
        SCOPED_TRACE(content);
        pontil::test::writeFile(file(), content);
        EXPECT_EQ(Drive::load(folder()), std::nullopt);
    }
    pontil::test::writeFile(file(), R"({"port":80,"token":"t"})" + std::string(70000, ' '));
    EXPECT_EQ(Drive::load(folder()), std::nullopt);
}

TEST_F(PhoneDriveMessageEndpointFile, SaveReportsTheFirstFailingStep) {
    // A file where a folder should be: the folder step fails, nothing is written.
    pontil::test::writeFile(temp_.path() / "data", "not a folder");
    auto saved = Drive::save({1, "t"}, folder());
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().description().find("could not create"), std::string::npos);

    // A folder where the file should be: the replacing step fails and the
    // temporary file is removed again.
    std::filesystem::path other = temp_.path() / "other";
    std::filesystem::create_directories(Drive::endpointFile(other));
    std::filesystem::permissions(other, std::filesystem::perms::owner_all);
    saved = Drive::save({1, "t"}, other);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().description().find("could not replace"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(other), {}), 1);
}

}  // namespace phone_drive_message_tests

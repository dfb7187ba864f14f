// The media server against an independent HTTP client: curl, started by the
// test on loopback, fetching ranges, heads and refusals as a TV would.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "PontilKit/MediaFile.h"
#include "PontilKit/MediaServer.h"
#include "tests/kit/MediaServerTestSupport.h"

extern char** environ;

namespace pontil {
namespace {

using testing::MediaFolder;

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// One curl run: its exit code, the status it printed, the headers and body.
struct CurlResult {
    int exitCode = -1;
    std::string status;
    std::string headers;
    std::string body;
};

class MediaServerPeersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::access("/usr/bin/curl", X_OK) != 0) GTEST_SKIP() << "curl is not installed";
        MediaServer::Options options;
        options.listenAddress = "127.0.0.1";
        server_ = std::make_unique<MediaServer>(options);
        small_ = server_->share(
            std::make_shared<MediaFile>(folder_.write("a clip.mp4", 1000), "video/mp4"),
            "127.0.0.1");
        large_ = server_->share(
            std::make_shared<MediaFile>(folder_.write("song.flac", 300000), "audio/flac"),
            "127.0.0.1");
    }

    CurlResult curl(std::vector<std::string> extra) {
        auto headers = folder_.path() / "headers";
        auto body = folder_.path() / "body";
        auto status = folder_.path() / "status";
        std::filesystem::remove(body);
        std::vector<std::string> args = {
            "curl",           "-sS", "--max-time",  "60", "-D",
            headers.string(), "-o",  body.string(), "-w", "%{http_code}"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, status.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        CurlResult result;
        if (posix_spawn(&pid, "/usr/bin/curl", &actions, nullptr, argv.data(), environ) == 0) {
            int wstatus = 0;
            if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
                result.exitCode = WEXITSTATUS(wstatus);
        }
        posix_spawn_file_actions_destroy(&actions);
        result.status = slurp(status);
        result.headers = slurp(headers);
        result.body = slurp(body);
        return result;
    }

    MediaFolder folder_;
    std::unique_ptr<MediaServer> server_;
    std::string small_, large_;
};

TEST_F(MediaServerPeersTest, CurlFetchesRangesHeadsAndRefusals) {
    const std::string content = MediaFolder::pattern(1000);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string status;
        std::string headerLine;
        std::optional<std::string> body;  // nothing: curl writes the head as the body
    };
    const std::vector<Case> cases = {
        {"first hundred bytes",
         {"-r", "0-99", small_},
         "206",
         "Content-Range: bytes 0-99/1000",
         content.substr(0, 100)},
        {"head only", {"-I", small_}, "200", "Content-Length: 1000", std::nullopt},
        {"suffix range",
         {"-r", "-100", small_},
         "206",
         "Content-Range: bytes 900-999/1000",
         content.substr(900)},
        {"whole item", {small_}, "200", "transferMode.dlna.org: Streaming", content},
        {"past the end", {"-r", "1000-", small_}, "416", "Content-Range: bytes */1000", ""},
        {"from another address",
         {"--interface", "127.0.0.2", "-r", "0-99", small_},
         "404",
         "Content-Length: 0",
         ""},
        {"range over several sends",
         {"-r", "70000-265000", large_},
         "206",
         "Content-Range: bytes 70000-265000/300000",
         MediaFolder::pattern(300000).substr(70000, 195001)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = curl(c.args);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.headers.find(c.headerLine + "\r\n"), std::string::npos) << result.headers;
        auto body = c.body.value_or(result.headers);
        EXPECT_EQ(result.body.size(), body.size());
        EXPECT_TRUE(result.body == body);
    }
}

}  // namespace
}  // namespace pontil

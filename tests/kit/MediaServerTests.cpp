// The media server on real loopback sockets: raw requests in, exact bytes
// out; then the guards around it (who may fetch, how many at once, how long
// a head may take) and its tokens.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/tv/MediaFile.h"
#include "PontilKit/tv/MediaServer.h"
#include "tests/kit/MediaServerTestSupport.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;
using kit_test::MediaFolder;
using kit_test::RawClient;

constexpr const char* kFeatures =
    "contentFeatures.dlna.org: "
    "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000\r\n";

MediaServer::Options loopback() {
    MediaServer::Options options;
    options.listenAddress = "127.0.0.1";
    return options;
}

std::string itemHead(const std::string& status, const std::string& mime, int64_t length,
                     const std::string& mode, const std::string& contentRange = "") {
    std::string head = "HTTP/1.1 " + status + "\r\nContent-Type: " + mime +
                       "\r\nContent-Length: " + std::to_string(length) +
                       "\r\nAccept-Ranges: bytes\r\ntransferMode.dlna.org: " + mode + "\r\n" +
                       kFeatures;
    if (!contentRange.empty()) head += "Content-Range: " + contentRange + "\r\n";
    return head + "Connection: close\r\n\r\n";
}

std::string bare(const std::string& status) {
    return "HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string lowerCase(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// One server on 127.0.0.1 with a 1,000-byte video, a photo and an item of
// no known kind, all shared with 127.0.0.1.
class MediaServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        video_ = server_.share(
            std::make_shared<MediaFile>(folder_.write("clip.mp4", 1000), "video/mp4"), "127.0.0.1");
        photo_ = server_.share(
            std::make_shared<MediaFile>(folder_.write("photo.jpg", 1000), "image/jpeg"),
            "127.0.0.1");
        other_ = server_.share(std::make_shared<MediaFile>(folder_.write("notes.bin", 1000),
                                                           "application/octet-stream"),
                               "127.0.0.1");
    }

    // "{V}", "{v}" (lower case), "{P}" and "{O}" stand for the items' tokens.
    std::string expand(const std::string& request) const {
        auto text = replaceAll(request, "{V}", kit_test::tokenOf(video_));
        text = replaceAll(text, "{v}", lowerCase(kit_test::tokenOf(video_)));
        text = replaceAll(text, "{P}", kit_test::tokenOf(photo_));
        return replaceAll(text, "{O}", kit_test::tokenOf(other_));
    }

    std::string get(const std::string& request, const char* from = "127.0.0.1") {
        return RawClient::exchange(server_.port(), expand(request), from).value_or("(no close)");
    }

    MediaFolder folder_;
    MediaServer server_{loopback()};
    std::string video_, photo_, other_;
};

TEST_F(MediaServerTest, AnswersEachRequestOfTheTable) {
    const std::string content = MediaFolder::pattern(1000);
    const std::string video = "video/mp4";
    struct Case {
        const char* what;
        std::string request;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"open-ended range", "GET /{V}/clip.mp4 HTTP/1.1\r\nRange: bytes=0-\r\n\r\n",
         itemHead("206 Partial Content", video, 1000, "Streaming", "bytes 0-999/1000") + content},
        {"suffix range", "GET /{V}/clip.mp4 HTTP/1.1\r\nRange: bytes=-500\r\n\r\n",
         itemHead("206 Partial Content", video, 500, "Streaming", "bytes 500-999/1000") +
             content.substr(500)},
        {"inner range", "GET /{V}/clip.mp4 HTTP/1.1\r\nrange: bytes=10-19\r\n\r\n",
         itemHead("206 Partial Content", video, 10, "Streaming", "bytes 10-19/1000") +
             content.substr(10, 10)},
        {"range past the end", "GET /{V}/clip.mp4 HTTP/1.1\r\nRange: bytes=1000-\r\n\r\n",
         "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */1000\r\n"
         "Content-Length: 0\r\nConnection: close\r\n\r\n"},
        {"no range", "GET /{V}/clip.mp4 HTTP/1.1\r\nHost: x\r\n\r\n",
         itemHead("200 OK", video, 1000, "Streaming") + content},
        {"range list", "GET /{V}/clip.mp4 HTTP/1.1\r\nRange: bytes=0-1,5-6\r\n\r\n",
         itemHead("200 OK", video, 1000, "Streaming") + content},
        {"reversed range", "GET /{V}/clip.mp4 HTTP/1.1\r\nRange: bytes=5-3\r\n\r\n",
         itemHead("200 OK", video, 1000, "Streaming") + content},
        {"HEAD with a range", "HEAD /{V}/clip.mp4 HTTP/1.1\r\nRange: bytes=0-99\r\n\r\n",
         itemHead("206 Partial Content", video, 100, "Streaming", "bytes 0-99/1000")},
        {"HEAD", "head /{V}/clip.mp4 HTTP/1.1\r\n\r\n",
         itemHead("200 OK", video, 1000, "Streaming")},
        {"POST", "POST /{V}/clip.mp4 HTTP/1.1\r\n\r\n", bare("405 Method Not Allowed")},
        {"PUT", "PUT /{V}/clip.mp4 HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
         bare("405 Method Not Allowed")},
        {"OPTIONS", "OPTIONS /{V}/clip.mp4 HTTP/1.1\r\n\r\n", bare("405 Method Not Allowed")},
        {"token in lower case", "GET /{v}/clip.mp4 HTTP/1.1\r\n\r\n", bare("404 Not Found")},
        {"unknown token", "GET /00000000-0000-4000-8000-000000000000/clip.mp4 HTTP/1.1\r\n\r\n",
         bare("404 Not Found")},
        {"no token", "GET / HTTP/1.1\r\n\r\n", bare("404 Not Found")},
        {"token with a query", "GET /{V}?x=1 HTTP/1.1\r\n\r\n", bare("404 Not Found")},
        {"extra slashes", "GET ///{V}//clip.mp4 HTTP/1.1\r\nRange: bytes=0-1\r\n\r\n",
         itemHead("206 Partial Content", video, 2, "Streaming", "bytes 0-1/1000") +
             content.substr(0, 2)},
        {"another name", "GET /{V}/../../etc/passwd HTTP/1.1\r\nRange: bytes=0-1\r\n\r\n",
         itemHead("206 Partial Content", video, 2, "Streaming", "bytes 0-1/1000") +
             content.substr(0, 2)},
        {"token alone", "GET /{V} HTTP/1.0\r\nRange: bytes=0-1\r\n\r\n",
         itemHead("206 Partial Content", video, 2, "Streaming", "bytes 0-1/1000") +
             content.substr(0, 2)},
        {"photo", "HEAD /{P}/photo.jpg HTTP/1.1\r\n\r\n",
         itemHead("200 OK", "image/jpeg", 1000, "Interactive")},
        {"no kind", "HEAD /{O}/notes.bin HTTP/1.1\r\n\r\n",
         itemHead("200 OK", "application/octet-stream", 1000, "Streaming")},
        {"not a request", "\r\n\r\n", ""},
        {"bad UTF-8 in the target", "GET /{V}/\xff\xfe HTTP/1.1\r\nRange: bytes=0-1\r\n\r\n",
         itemHead("206 Partial Content", video, 2, "Streaming", "bytes 0-1/1000") +
             content.substr(0, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(get(c.request), c.answer);
    }
}

TEST_F(MediaServerTest, HeadAnswersWithTheHeadOfGet) {
    for (std::string range : {"", "Range: bytes=0-\r\n", "Range: bytes=-1\r\n",
                              "Range: bytes=999-\r\n", "Range: bytes=2000-\r\n"}) {
        SCOPED_TRACE(range);
        auto got = get("GET /{V}/clip.mp4 HTTP/1.1\r\n" + range + "\r\n");
        auto head = get("HEAD /{V}/clip.mp4 HTTP/1.1\r\n" + range + "\r\n");
        EXPECT_EQ(head, got.substr(0, got.find("\r\n\r\n") + 4));
    }
}

TEST_F(MediaServerTest, ForgetsItemsOnClearAndStopsOnClose) {
    server_.clear();
    EXPECT_EQ(get("GET /{V}/clip.mp4 HTTP/1.1\r\n\r\n"), bare("404 Not Found"));

    auto again = server_.share(
        std::make_shared<MediaFile>(folder_.path() / "clip.mp4", "video/mp4"), "127.0.0.1");
    EXPECT_NE(kit_test::tokenOf(again), kit_test::tokenOf(video_));
    auto port = server_.port();
    server_.close();
    server_.close();  // the second call only empties the table again
    RawClient late(port);
    EXPECT_FALSE(late.connected());
}

TEST_F(MediaServerTest, ServesOnlyTheHostAnItemWasSharedFor) {
    const std::string request = "GET /{V}/clip.mp4 HTTP/1.1\r\nRange: bytes=0-1\r\n\r\n";
    EXPECT_EQ(get(request, "127.0.0.2"), bare("404 Not Found"));
    EXPECT_EQ(get("HEAD /{V}/clip.mp4 HTTP/1.1\r\n\r\n", "127.0.0.2"), bare("404 Not Found"));

    auto forSecond = server_.share(
        std::make_shared<MediaFile>(folder_.path() / "clip.mp4", "video/mp4"), "127.0.0.2");
    auto path = kit_test::pathOf(forSecond);
    EXPECT_EQ(get("GET " + path + " HTTP/1.1\r\n\r\n", "127.0.0.1"), bare("404 Not Found"));
    EXPECT_EQ(get("HEAD " + path + " HTTP/1.1\r\n\r\n", "127.0.0.2"),
              itemHead("200 OK", "video/mp4", 1000, "Streaming"));
}

TEST(MediaServerShare, GivesTheAddressFacingTheTvWithTheNameEncoded) {
    MediaFolder folder;
    MediaServer server(loopback());
    auto url =
        server.share(std::make_shared<MediaFile>(folder.write("my clip #1?é.mp4", 10), "video/mp4"),
                     "127.0.0.1");
    auto prefix = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    ASSERT_EQ(url.substr(0, prefix.size()), prefix);
    EXPECT_EQ(url.substr(prefix.size() + 36), "/my%20clip%20%231%3F%C3%A9.mp4");
    EXPECT_EQ(MediaServer::encodeName("a/b;c=d@e:f~g"), "a%2Fb;c=d@e:f~g");
}

TEST(MediaServerShare, RefusesHostsThatAreNoDottedAddress) {
    MediaServer server(loopback());
    auto item = std::make_shared<MediaFile>("/nonexistent/clip.mp4", "video/mp4");
    for (std::string host : {"tv.local", "::1", "", "127.0.0"}) {
        SCOPED_TRACE(host);
        try {
            server.share(item, host);
            ADD_FAILURE() << "shared";
        } catch (const ProtocolError& error) {
            EXPECT_EQ(std::string(error.what()), "no network leads to " + host);
        }
        EXPECT_EQ(MediaServer::localAddressFacing(host), std::nullopt);
    }
    EXPECT_EQ(MediaServer::localAddressFacing("127.0.0.1"), "127.0.0.1");
}

TEST(MediaServerFile, ReadsItsSizeOnceAndOpensFreshDescriptors) {
    MediaFolder folder;
    MediaFile file(folder.write("a.wav", 1234), "audio/wav");
    EXPECT_EQ(file.name(), "a.wav");
    EXPECT_EQ(file.size(), 1234);
    int first = file.open();
    int second = file.open();
    EXPECT_NE(first, second);
    ::close(first);
    ::close(second);

    MediaFile missing(folder.path() / "gone.wav", "audio/wav");
    EXPECT_EQ(missing.size(), 0);
    try {
        missing.open();
        ADD_FAILURE() << "opened";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
}

TEST(MediaServerFile, AShrunkFileEndsTheBodyEarlyAndAMissingOneGivesOnlyTheHead) {
    MediaFolder folder;
    MediaServer server(loopback());
    auto path = folder.write("clip.mp4", 200000);
    auto url = server.share(std::make_shared<MediaFile>(path, "video/mp4"), "127.0.0.1");
    std::filesystem::resize_file(path, 100000);
    auto answer =
        RawClient::exchange(server.port(), "GET " + kit_test::pathOf(url) + " HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(answer);
    auto head = itemHead("200 OK", "video/mp4", 200000, "Streaming");
    EXPECT_EQ(*answer, head + MediaFolder::pattern(100000));

    std::filesystem::remove(path);
    EXPECT_EQ(
        RawClient::exchange(server.port(), "GET " + kit_test::pathOf(url) + " HTTP/1.1\r\n\r\n"),
        head);
}

TEST(MediaServerGuards, ClosesConnectionsPastTheCapUnanswered) {
    MediaFolder folder;
    auto options = loopback();
    options.maxConnections = 2;
    MediaServer server(options);
    auto url = server.share(std::make_shared<MediaFile>(folder.write("clip.mp4", 10), "video/mp4"),
                            "127.0.0.1");
    auto request = "HEAD " + kit_test::pathOf(url) + " HTTP/1.1\r\n\r\n";

    auto first = std::make_unique<RawClient>(server.port());
    RawClient second(server.port());
    ASSERT_TRUE(first->connected() && second.connected());
    // Accepted in order, so the third finds both places taken.
    RawClient third(server.port());
    ASSERT_TRUE(third.connected());
    third.send(request);
    EXPECT_EQ(third.readToEnd(), "");

    // A place freed is a place taken again; the server notices the close
    // in its own time, so ask until it does.
    first.reset();
    std::optional<std::string> answer;
    for (auto until = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < until;) {
        answer = RawClient::exchange(server.port(), request);
        if (answer && !answer->empty()) break;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, itemHead("200 OK", "video/mp4", 10, "Streaming"));
    second.send(request);
    EXPECT_EQ(second.readToEnd(), itemHead("200 OK", "video/mp4", 10, "Streaming"));
}

// Hosts that hold connections open and send nothing, against the TV an item
// was shared with: a host with nothing shared is answered at once and holds
// no place; one with an item of its own fills only its own places.
TEST(MediaServerGuards, NoOtherHostCanTakeTheTvsPlaces) {
    MediaFolder folder;
    auto options = loopback();
    options.maxConnections = 2;
    options.headDeadline = 120s;  // nothing idle leaves on its own here
    MediaServer server(options);
    auto clip = std::make_shared<MediaFile>(folder.write("clip.mp4", 10), "video/mp4");
    auto url = server.share(clip, "127.0.0.1");
    auto request = "HEAD " + kit_test::pathOf(url) + " HTTP/1.1\r\n\r\n";

    // Nothing shared with 127.0.0.2: each connection gets the 404 without
    // having sent a byte, however many there are.
    std::vector<std::unique_ptr<RawClient>> stranger;
    for (int i = 0; i < 8; ++i) {
        stranger.push_back(std::make_unique<RawClient>(server.port(), "127.0.0.2"));
        ASSERT_TRUE(stranger.back()->connected());
    }
    EXPECT_EQ(RawClient::exchange(server.port(), request),
              itemHead("200 OK", "video/mp4", 10, "Streaming"));
    for (auto& client : stranger) EXPECT_EQ(client->readToEnd(5s), bare("404 Not Found"));

    // 127.0.0.3 has an item of its own and fills its places; the TV's stay.
    server.share(clip, "127.0.0.3");
    std::vector<std::unique_ptr<RawClient>> other;
    for (int i = 0; i < 3; ++i) {
        other.push_back(std::make_unique<RawClient>(server.port(), "127.0.0.3"));
        ASSERT_TRUE(other.back()->connected());
    }
    EXPECT_EQ(RawClient::exchange(server.port(), request),
              itemHead("200 OK", "video/mp4", 10, "Streaming"));
    EXPECT_EQ(other[2]->readToEnd(5s), "");  // past its own cap
    EXPECT_FALSE(other[0]->closedByServer());
}

// A client at the cap that reads an answer to its end and comes straight
// back must find the place free, even before the server has closed the
// answered socket (with two loops, another loop may accept the new
// connection first).
TEST(MediaServerGuards, AClientComingStraightBackAtTheCapIsServed) {
    MediaFolder folder;
    auto options = loopback();
    options.maxConnections = 1;
    options.threads = 4;
    MediaServer server(options);
    auto url = server.share(std::make_shared<MediaFile>(folder.write("clip.mp4", 10), "video/mp4"),
                            "127.0.0.1");
    const std::string request = "GET " + kit_test::pathOf(url) + " HTTP/1.1\r\n\r\n";
    const std::string answer =
        itemHead("200 OK", "video/mp4", 10, "Streaming") + MediaFolder::pattern(10);
    int refused = 0;
    for (int round = 0; round < 2000; ++round) {
        RawClient client(server.port());
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send(request));
        auto got = client.readUntilLength(answer.size());
        if (got.empty())
            ++refused;
        else
            ASSERT_EQ(got, answer);
    }
    EXPECT_EQ(refused, 0);
}

TEST(MediaServerGuards, CutsAHeadThatTakesLongerThanTheDeadline) {
    MediaFolder folder;
    auto options = loopback();
    options.headDeadline = 500ms;
    MediaServer server(options);
    auto url = server.share(std::make_shared<MediaFile>(folder.write("clip.mp4", 10), "video/mp4"),
                            "127.0.0.1");
    // Every byte arrives well within any per-byte time-out, but the whole
    // head would take 30 s; it must be cut without an answer long before.
    std::string request = "GET " + kit_test::pathOf(url) +
                          " HTTP/1.1\r\nUser-Agent: " + std::string(200, 'a') + "\r\n\r\n";
    RawClient slow(server.port());
    ASSERT_TRUE(slow.connected());
    size_t sentBytes = 0;
    for (; sentBytes < request.size() && !slow.closedByServer(); ++sentBytes) {
        if (!slow.send(request.substr(sentBytes, 1))) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_LT(sentBytes, request.size());
    EXPECT_EQ(slow.readToEnd(), "");

    RawClient silent(server.port());
    EXPECT_EQ(silent.readToEnd(), "");
}

size_t threadsOfThisProcess() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

TEST(MediaServerGuards, AThousandConnectionsStartNoThreadAndLeaveNoPlaceTaken) {
    MediaFolder folder;
    MediaServer server(loopback());
    auto url = server.share(
        std::make_shared<MediaFile>(folder.write("clip.mp4", 4096), "video/mp4"), "127.0.0.1");
    auto request = "GET " + kit_test::pathOf(url) + " HTTP/1.1\r\n\r\n";
    size_t before = threadsOfThisProcess();

    // Answered ones, ones that leave mid-head and ones that leave at once.
    for (int i = 0; i < 1000; ++i) {
        RawClient client(server.port());
        ASSERT_TRUE(client.connected()) << "connection " << i;
        if (i % 3 == 0) {
            client.send(request);
            EXPECT_EQ(client.readToEnd().value_or("").size(),
                      itemHead("200 OK", "video/mp4", 4096, "Streaming").size() + 4096);
        } else if (i % 3 == 1) {
            client.send("GET /");
        }
    }
    EXPECT_EQ(threadsOfThisProcess(), before);

    // Every place is free again: idle connections take all places but one,
    // and a request still gets that one within less than the head deadline
    // that would free the idle ones.
    std::vector<std::unique_ptr<RawClient>> idle;
    for (size_t i = 0; i + 1 < MediaServer::Options().maxConnections; ++i) {
        idle.push_back(std::make_unique<RawClient>(server.port()));
        ASSERT_TRUE(idle.back()->connected());
    }
    std::optional<std::string> answer;
    for (auto until = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < until;) {
        answer = RawClient::exchange(server.port(), request);
        if (answer && !answer->empty()) break;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->size(), itemHead("200 OK", "video/mp4", 4096, "Streaming").size() + 4096);
    EXPECT_EQ(threadsOfThisProcess(), before);
}

TEST(MediaServerGuards, CloseEndsConnectionsStillWaitingForAHead) {
    MediaFolder folder;
    MediaServer server(loopback());
    // Something shared for this host, so its connection waits for a head
    // instead of being turned away at once.
    server.share(std::make_shared<MediaFile>(folder.write("clip.mp4", 16), "video/mp4"),
                 "127.0.0.1");
    RawClient idle(server.port());
    ASSERT_TRUE(idle.connected());
    idle.send("GET /");
    server.close();  // returns only once every connection is ended
    EXPECT_EQ(idle.readToEnd(), "");
}

TEST(MediaServerToken, IsARandomVersionFourUuidInUpperCase) {
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        auto token = MediaServer::makeToken();
        ASSERT_EQ(token.size(), 36u) << token;
        for (size_t k = 0; k < token.size(); ++k) {
            bool hyphen = k == 8 || k == 13 || k == 18 || k == 23;
            char c = token[k];
            ASSERT_TRUE(hyphen ? c == '-' : (std::isdigit(c) || (c >= 'A' && c <= 'F'))) << token;
        }
        ASSERT_EQ(token[14], '4') << token;
        ASSERT_NE(std::string("89AB").find(token[19]), std::string::npos) << token;
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 2000u);
}

}  // namespace
}  // namespace pontil

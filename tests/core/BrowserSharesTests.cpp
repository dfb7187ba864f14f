// A browser's shares reaching a phone played by a kit peer: links and texts
// as packets, files through the share plugin (answered before any byte
// moves, resumable for a day), and web downloads from a local HTTP server
// into private folders of their own, then sent the same way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "Pontil/browser/BrowserDownload.h"
#include "PontilKit/messages/Share.h"
#include "tests/core/BrowserTestSupport.h"
#include "tests/kit/TestHttpServer.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;
using kit_test::TestHttpServer;
using test::BrowserLineClient;

const std::string kPhone = "0123456789abcdef0123456789abcdef";

std::string shareLine(const std::optional<std::string>& id, const std::string& device,
                      JSONObject body) {
    body.emplace("type", JSONValue("share"));
    body.emplace("device", JSONValue(device));
    if (id) body.emplace("id", JSONValue(*id));
    return BrowserEvents::encode(body);
}

// What the phone received as a file: the name it was sent under and the
// bytes, fetched from the computer's payload port.
struct Received {
    std::string name;
    std::string bytes;
};

Received receiveFile(test::BrowserOverLoopback& t, const NetworkPacket& packet,
                     const std::filesystem::path& into) {
    Received got;
    got.name = packet.readString(Share::filenameKey).value_or("");
    int fd = ::open(into.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto done = std::make_shared<std::atomic<int>>(0);
    t.peer.devices().at(0)->receivePayload(packet, fd, nullptr,
                                           [done](Result<void> result) { *done = result ? 1 : 2; });
    EXPECT_TRUE(test::waitFor([&] { return *done != 0; }));
    EXPECT_EQ(*done, 1);
    ::close(fd);
    got.bytes = test::readFile(into);
    return got;
}

// The folders the downloads landed in.
std::vector<std::filesystem::path> downloadFolders(test::BrowserOverLoopback& t) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(t.companion().downloads, ec))
        found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

TEST(BrowserShares, LinksAndTextsLeaveAsPacketsToAPairedPhoneOnly) {
    test::BrowserOverLoopback t;
    auto client = t.greeted();
    ASSERT_TRUE(client->writeLine(
        shareLine("1", kPhone, {{"link", JSONValue("https://example.com/a?b=c")}})));
    EXPECT_EQ(t.next(*client), BrowserEvents::result("1", true));
    ASSERT_TRUE(client->writeLine(shareLine("2", kPhone, {{"text", JSONValue("hello")}})));
    EXPECT_EQ(t.next(*client), BrowserEvents::result("2", true));
    auto shares = t.arrived(PacketType::shareRequest, 2);
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0].readString(Share::urlKey), "https://example.com/a?b=c");
    EXPECT_EQ(shares[1].readString(Share::textKey), "hello");

    ASSERT_TRUE(client->writeLine(
        shareLine("3", "no-such-device", {{"link", JSONValue("https://example.com/")}})));
    EXPECT_EQ(t.next(*client), BrowserEvents::result("3", false, "offline"));
    EXPECT_EQ(t.arrivedNow(PacketType::shareRequest), 2u);
}

TEST(BrowserShares, AnUnpairedPhoneIsOfflineAndGetsNothing) {
    test::BrowserOverLoopback t({.paired = false});
    test::TempFolder folder;
    test::writeFile(folder / "a.txt", "a");
    auto client = t.greeted();
    ASSERT_TRUE(
        client->writeLine(shareLine("1", kPhone, {{"link", JSONValue("https://example.com/")}})));
    EXPECT_EQ(t.next(*client), BrowserEvents::result("1", false, "offline"));
    ASSERT_TRUE(client->writeLine(
        shareLine("2", kPhone, {{"file", JSONValue((folder / "a.txt").string())}})));
    EXPECT_EQ(t.next(*client), BrowserEvents::result("2", false, "offline"));
    EXPECT_TRUE(t.clients.quiet(*client, 200ms));
    EXPECT_EQ(t.arrivedNow(PacketType::shareRequest), 0u);
    EXPECT_TRUE(t.model().recent->empty());
}

TEST(BrowserShares, OnlyARegularFileIsSentElseMissingAtOnce) {
    test::BrowserOverLoopback t;
    test::TempFolder folder;
    std::filesystem::create_directory(folder / "folder");
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    auto client = t.greeted();
    for (const std::string name : {"nothing-here", "folder", "pipe"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(client->writeLine(
            shareLine("m", kPhone, {{"file", JSONValue((folder / name).string())}})));
        EXPECT_EQ(t.next(*client), BrowserEvents::result("m", false, "missing"));
    }
    EXPECT_TRUE(t.model().recent->empty());
    EXPECT_TRUE(t.model().components().transfers->offered().empty());
    EXPECT_EQ(t.arrivedNow(PacketType::shareRequest), 0u);
}

TEST(BrowserShares, AFileIsAnsweredFirstThenSentResumablyWithOrWithoutAnId) {
    const std::vector<std::optional<std::string>> ids = {"f", std::nullopt};
    for (const auto& id : ids) {
        SCOPED_TRACE(id.value_or("no id"));
        test::BrowserOverLoopback t;
        test::TempFolder folder;
        std::string bytes(300'000, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
        test::writeFile(folder / "notes.bin", bytes);
        auto client = t.greeted();
        ASSERT_TRUE(client->writeLine(
            shareLine(id, kPhone, {{"file", JSONValue((folder / "notes.bin").string())}})));
        // The answer comes while the phone has not fetched a byte.
        if (id)
            EXPECT_EQ(t.next(*client), BrowserEvents::result(*id, true));
        else
            EXPECT_TRUE(t.clients.quiet(*client, 200ms));

        auto shares = t.arrived(PacketType::shareRequest, 1);
        ASSERT_EQ(shares.size(), 1u);
        ASSERT_TRUE(t.app.runUntil([&] { return !t.model().recent->empty(); }));
        EXPECT_EQ(t.model().recent->at(0).title, "notes.bin");
        EXPECT_EQ(t.model().recent->at(0).detail, "Sending to Peer 0123");
        auto offered = t.model().components().transfers->offered();
        ASSERT_EQ(offered.size(), 1u);
        const auto& record = offered.begin()->second;
        EXPECT_EQ(record.path, (folder / "notes.bin").string());
        EXPECT_EQ(record.deviceId, kPhone);
        auto ahead = record.expires - std::chrono::system_clock::now();
        EXPECT_GT(ahead, 23h);
        EXPECT_LE(ahead, 24h);

        auto got = receiveFile(t, shares[0], folder / "received");
        EXPECT_EQ(got.name, "notes.bin");
        EXPECT_TRUE(got.bytes == bytes);
    }
}

// A local web server: "/report" answers with a suggested name, "/dot",
// "/dots" and "/blank" suggest ".", ".." and "", "/folder/" and "/%2E%2E"
// end in no usable name, "/gone" 404,
// "/to-file" and "/to-ftp" redirect away from the web, "/hop" redirects to
// "/report", "/big" answers more than the companion keeps.
class WebServer {
  public:
    WebServer()
        : server([](const TestHttpServer::Request& request) {
              TestHttpServer::Response response;
              if (request.path == "/report") {
                  response.headers = {
                      {"Content-Disposition", R"(attachment; filename="Q3 report.pdf")"}};
                  response.body = "%PDF report body";
              } else if (request.path == "/plain/notes%20v2.txt") {
                  response.body = "plain body";
              } else if (request.path == "/to-file") {
                  response.status = 302;
                  response.headers = {{"Location", "file:///etc/passwd"}};
              } else if (request.path == "/to-ftp") {
                  response.status = 302;
                  response.headers = {{"Location", "ftp://127.0.0.1/x"}};
              } else if (request.path == "/hop") {
                  response.status = 302;
                  response.headers = {{"Location", "/report"}};
              } else if (request.path == "/dot" || request.path == "/dots" ||
                         request.path == "/blank") {
                  // A suggested name that names nothing.
                  const std::string names[] = {".", "..", ""};
                  const auto which = request.path == "/dot" ? 0 : request.path == "/dots" ? 1 : 2;
                  response.headers = {
                      {"Content-Disposition", "attachment; filename=\"" + names[which] + "\""}};
                  response.body = "nameless body";
              } else if (request.path == "/folder/" || request.path == "/%2E%2E") {
                  response.body = "nameless body";
              } else if (request.path == "/big") {
                  response.body = std::string(kSmallLimit + 1, 'b');
              } else {
                  response.status = 404;
                  response.reason = "Not Found";
                  response.body = "missing";
              }
              return response;
          }) {}
    static constexpr int64_t kSmallLimit = 64 * 1024;
    TestHttpServer server;
};

class Downloads {
  public:
    Downloads() : t({.maxDownload = WebServer::kSmallLimit}) { client = t.greeted(); }
    // The answer to a fetch of `path`, with the request's name when given.
    std::optional<std::string> fetch(const std::string& id, const std::string& path,
                                     const std::optional<std::string>& name = std::nullopt) {
        JSONObject body{{"fetch", JSONValue(web.server.url(path))}};
        if (name) body.emplace("name", JSONValue(*name));
        EXPECT_TRUE(client->writeLine(shareLine(id, kPhone, body)));
        return t.next(*client);
    }

    test::TempFolder temporary;  // where the phone's copies go
    WebServer web;
    test::BrowserOverLoopback t;
    std::unique_ptr<BrowserLineClient> client;
};

TEST(BrowserDownload, FailuresAnswerDownloadAndLeaveNothing) {
    Downloads d;
    for (const std::string path : {"/gone", "/to-file", "/to-ftp", "/big"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(d.fetch("x", path), BrowserEvents::result("x", false, "download"));
        EXPECT_TRUE(downloadFolders(d.t).empty());
    }
    // Not even a partial file in the downloads folder.
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(d.t.companion().downloads, ec));
    EXPECT_EQ(d.t.arrivedNow(PacketType::shareRequest), 0u);
    EXPECT_TRUE(d.t.model().recent->empty());
}

TEST(BrowserDownload, TheFileIsNamedByTheRequestTheServerOrTheAddress) {
    Downloads d;
    struct Case {
        std::string path;
        std::optional<std::string> name;
        std::string landed;
    };
    const std::vector<Case> cases = {
        {"/report", std::nullopt, "Q3 report.pdf"},
        {"/report", "mine.pdf", "mine.pdf"},
        {"/report", "../report.pdf", "report.pdf"},
        {"/hop", std::nullopt, "Q3 report.pdf"},
        {"/plain/notes%20v2.txt", std::nullopt, "notes v2.txt"},
        // No usable name anywhere: "download".
        {"/dot", std::nullopt, "download"},
        {"/dots", std::nullopt, "download"},
        {"/blank", std::nullopt, "download"},
        {"/folder/", std::nullopt, "download"},
        {"/%2E%2E", std::nullopt, "download"},
        {"/folder/", "..", "download"},
        {"/folder/", ".", "download"},
        {"/folder/", "", "download"},
    };
    const std::regex folderName("[0-9A-F]{8}");
    size_t sent = 0;
    std::vector<std::filesystem::path> seen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.name.value_or("-"));
        EXPECT_EQ(d.fetch("ok", c.path, c.name), BrowserEvents::result("ok", true));
        auto shares = d.t.arrived(PacketType::shareRequest, ++sent);
        ASSERT_EQ(shares.size(), sent);
        auto got = receiveFile(d.t, shares.back(), d.temporary / "received");
        EXPECT_EQ(got.name, c.landed);
        // Each download in a private folder of its own.
        auto folders = downloadFolders(d.t);
        ASSERT_EQ(folders.size(), sent);
        std::filesystem::path folder;
        for (const auto& f : folders)
            if (std::find(seen.begin(), seen.end(), f) == seen.end()) folder = f;
        seen.push_back(folder);
        EXPECT_TRUE(std::regex_match(folder.filename().string(), folderName)) << folder;
        EXPECT_EQ(test::permissions(folder), 0700u);
        EXPECT_EQ(test::readFile(folder / c.landed), got.bytes);
    }
    EXPECT_EQ(test::permissions(d.t.companion().downloads), 0700u);
}

TEST(BrowserDownload, TheServersSuggestionIsReadFromContentDisposition) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {R"(attachment; filename="a; b.pdf")", "a; b.pdf"},
        {"attachment; filename=plain.txt", "plain.txt"},
        {R"(attachment; filename="fallback.txt"; filename*=UTF-8''%C3%A9t%C3%A9.txt)",
         "\u00e9t\u00e9.txt"},
        {"attachment; FILENAME*=utf-8''x%20y.txt", "x y.txt"},
        {"attachment; filename*=ISO-8859-1''x.txt", std::nullopt},
        {"inline", std::nullopt},
    };
    for (const auto& [header, name] : cases)
        EXPECT_EQ(BrowserDownload::suggestedName(header), name) << header;
}

}  // namespace
}  // namespace pontil

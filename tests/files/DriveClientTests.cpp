#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <condition_variable>
#include <future>

#include "Pontil/platform/fake/CapturingLogSink.h"
#include "Pontil/share/PhoneDriveBridge.h"
#include "PontilFiles/DriveClient.h"
#include "PontilKit/base/EventLoopGroup.h"
#include "PontilKit/base/FileReplace.h"
#include "tests/files/FilesTestSupport.h"
#include "tests/support/Needs.h"
#include "tests/support/OtherUserListener.h"
#include "tests/support/TestFiles.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;
namespace Drive = PhoneDriveMessage;
using Action = Drive::Action;
using test::ScriptedServer;

template <class Condition>
bool eventually(Condition condition, std::chrono::seconds limit = 30s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Cancels a request that would otherwise wait forever, so a fault shows as
// a wrong answer instead of a hung test.
class Watchdog {
  public:
    explicit Watchdog(DriveCancel& cancel, std::chrono::seconds after = 30s)
        : thread_([this, &cancel, after] {
              std::unique_lock lock(lock_);
              if (!done_.wait_for(lock, after, [this] { return finished_; })) cancel.cancel();
          }) {}
    ~Watchdog() {
        {
            std::lock_guard guard(lock_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
    }

  private:
    std::mutex lock_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

// What a scripted server sends next; the server may still be writing the
// previous answer while the test sets the next one, so it sends a copy.
class NextAnswer {
  public:
    void set(std::string bytes) {
        std::lock_guard guard(lock_);
        bytes_ = std::move(bytes);
    }
    std::string get() const {
        std::lock_guard guard(lock_);
        return bytes_;
    }

  private:
    mutable std::mutex lock_;
    std::string bytes_;
};

// The client against the application's real bridge, whose handler plays
// the application, or against an in-test server for what the bridge never
// sends.
class DriveClientTest : public ::testing::Test {
  protected:
    std::filesystem::path folder() const { return temp_.path() / "Files"; }

    DriveClient client(size_t maxReply = DriveClient::kMaxReply) const {
        return DriveClient("phone-1", DriveClient::Options{folder(), maxReply});
    }

    // The real bridge, answering with `handler`.
    void startBridge(PhoneDriveBridge::Handler handler) {
        PhoneDriveBridge::Options options;
        options.folder = folder();
        options.log = Log("drive", log_);
        bridge_ = PhoneDriveBridge::create(loops_.loop(0), options);
        bridge_->setHandler(std::move(handler));
        bridge_->start();
        ASSERT_TRUE(eventually([&] {
            auto endpoint = Drive::load(folder());
            return endpoint && endpoint->token == bridge_->token();
        }));
    }
    // Answers every request with `reply`, keeping the requests.
    void answerWith(Drive::Reply reply) {
        startBridge([this, reply](Drive::Request request, PhoneDriveBridge::ReplyFunction done) {
            {
                std::lock_guard guard(lock_);
                requests_.push_back(std::move(request));
            }
            done(reply);
        });
    }
    // An endpoint file naming `port`, as the application writes it.
    void publish(uint16_t port) {
        ASSERT_TRUE(
            Drive::save(Drive::Endpoint{port, "0123456789abcdef0123456789abcdef"}, folder()));
    }
    std::vector<Drive::Request> requests() {
        std::lock_guard guard(lock_);
        return requests_;
    }

    test::TempFolder temp_;
    std::shared_ptr<CapturingLogSink> log_ = std::make_shared<CapturingLogSink>();
    EventLoopGroup loops_{1};
    std::shared_ptr<PhoneDriveBridge> bridge_;
    std::mutex lock_;
    std::vector<Drive::Request> requests_;
};

TEST_F(DriveClientTest, NoUsableEndpointIsUnreachableWithoutConnecting) {
    ScriptedServer server([](int, const std::string&) {});
    struct Case {
        const char* what;
        std::optional<std::string> file;  // the endpoint file's text, none for no file
    } cases[] = {
        {"no file", std::nullopt},
        {"not JSON", "port"},
        {"no token", "{\"port\":" + std::to_string(server.port()) + "}"},
        {"port 0", "{\"port\":0,\"token\":\"t\"}"},
    };
    std::filesystem::create_directories(folder());
    for (const auto& c : cases) {
        std::filesystem::remove(Drive::endpointFile(folder()));
        if (c.file) {
            ASSERT_FALSE(replaceFile(Drive::endpointFile(folder()), *c.file));
        }
        auto reply = client().send(Action::list, "/");
        ASSERT_FALSE(reply) << c.what;
        EXPECT_EQ(reply.error().code, DriveError::serverUnreachable) << c.what;
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(DriveClientTest, RefusedPortFailsAtOnce) {
    // A port held but not listened on refuses connections.
    int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    socklen_t size = sizeof at;
    ::getsockname(held, reinterpret_cast<sockaddr*>(&at), &size);
    publish(ntohs(at.sin_port));
    DriveCancel cancel;
    Watchdog watchdog(cancel);
    auto reply = client().send(Action::list, "/", std::nullopt, std::nullopt, &cancel);
    ::close(held);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, DriveError::serverUnreachable);
}

TEST_F(DriveClientTest, RequestCarriesTokenPhoneActionAndPaths) {
    answerWith(Drive::Reply{std::nullopt, std::nullopt, test::file("/b/x.txt"), std::nullopt});
    auto moved = client().send(Action::move, "/a/x.txt", "/b/x.txt");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->file, test::file("/b/x.txt"));
    auto staged = folder() / "Uploads" / "F00D";
    ASSERT_TRUE(client().send(Action::upload, "/b/y.jpg", std::nullopt, staged));
    // The bridge only hands over requests whose token was its own.
    auto seen = requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].token, bridge_->token());
    EXPECT_EQ(seen[0].phone, "phone-1");
    EXPECT_EQ(seen[0].action, Action::move);
    EXPECT_EQ(seen[0].path, "/a/x.txt");
    EXPECT_EQ(seen[0].to, "/b/x.txt");
    EXPECT_EQ(seen[0].file, std::nullopt);
    EXPECT_EQ(seen[1].action, Action::upload);
    EXPECT_EQ(seen[1].to, std::nullopt);
    EXPECT_EQ(seen[1].file, staged.string());
}

TEST_F(DriveClientTest, EmptyReplyIsASuccessWithNothingInIt) {
    answerWith(Drive::Reply{});
    auto reply = client().send(Action::list, "/");
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, Drive::Reply{});
}

TEST_F(DriveClientTest, ErrorTextsMapToTheirCodesEvenBesideFiles) {
    struct Case {
        const char* text;
        DriveError::Code code;
    } cases[] = {
        {"offline", DriveError::serverUnreachable}, {"denied", DriveError::notAuthenticated},
        {"missing", DriveError::noSuchItem},        {"exists", DriveError::filenameCollision},
        {"invalid", DriveError::fileWriteUnknown},  {"failed", DriveError::fileWriteUnknown},
        {"Denied", DriveError::fileWriteUnknown},   {"", DriveError::fileWriteUnknown},
    };
    std::mutex lock;
    std::string text;
    startBridge([&](Drive::Request, PhoneDriveBridge::ReplyFunction done) {
        std::lock_guard guard(lock);
        done(Drive::Reply{text, std::vector{test::file("/a.txt")}, std::nullopt, "/tmp/x"});
    });
    for (const auto& c : cases) {
        {
            std::lock_guard guard(lock);
            text = c.text;
        }
        auto reply = client().send(Action::list, "/");
        ASSERT_FALSE(reply) << c.text;
        EXPECT_EQ(reply.error().code, c.code) << c.text;
    }
}

TEST_F(DriveClientTest, ReplyInPiecesIsJoinedAndWhatFollowsItsLineIgnored) {
    const std::string line = Drive::line(Drive::Reply{
        std::nullopt, std::vector{test::file("/a.txt", 7)}, std::nullopt, std::nullopt});
    ScriptedServer server([&](int fd, const std::string&) {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Pieces apart in time, so they arrive as reads of their own.
        for (size_t at = 0; at < line.size(); at += 5) {
            ScriptedServer::write(fd, line.substr(at, 5));
            std::this_thread::sleep_for(2ms);
        }
        ScriptedServer::write(fd, "{\"error\":\"denied\"}\nnot JSON");
    });
    publish(server.port());
    auto reply = client().send(Action::list, "/");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->files, std::vector{test::file("/a.txt", 7)});
}

TEST_F(DriveClientTest, BrokenRepliesAreUnreachable) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"partial line, then closed", "{\"files\":["},
        {"nothing, then closed", ""},
        {"an entry lacking a field",
         "{\"files\":[{\"path\":\"/a\",\"isFolder\":false,\"size\":1}]}\n"},
        {"not JSON", "files\n"},
    };
    NextAnswer answer;
    ScriptedServer server(
        [&](int fd, const std::string&) { ScriptedServer::write(fd, answer.get()); });
    publish(server.port());
    for (const auto& c : cases) {
        answer.set(c.bytes);
        auto reply = client().send(Action::list, "/");
        ASSERT_FALSE(reply) << c.what;
        EXPECT_EQ(reply.error().code, DriveError::serverUnreachable) << c.what;
    }
}

TEST_F(DriveClientTest, FailureAfterTheReplyChangesNothing) {
    ScriptedServer server([](int fd, const std::string&) {
        ScriptedServer::write(fd, "{\"saved\":\"/tmp/a\"}\n");
        // Reset instead of an orderly close: the connection fails.
        linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    });
    publish(server.port());
    auto reply = client().send(Action::download, "/a");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->saved, "/tmp/a");
}

TEST_F(DriveClientTest, CancelEndsTheWaitAndALateReplyIsDropped) {
    std::mutex lock;
    std::vector<PhoneDriveBridge::ReplyFunction> pending;
    startBridge([&](Drive::Request request, PhoneDriveBridge::ReplyFunction done) {
        // The first request waits for the test; later ones are answered.
        std::lock_guard guard(lock);
        if (request.path == "/slow")
            pending.push_back(std::move(done));
        else
            done(Drive::Reply{std::nullopt, std::nullopt, std::nullopt, request.path});
    });
    auto drive = client();
    DriveCancel cancel;
    auto waiting = std::async(std::launch::async, [&] {
        return drive.send(Action::list, "/slow", std::nullopt, std::nullopt, &cancel);
    });
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(lock);
        return !pending.empty();
    }));
    cancel.cancel();
    auto reply = waiting.get();
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, DriveError::userCancelled);
    // The reply arrives after all: nobody takes it, and the client goes on.
    pending.front()(Drive::Reply{std::nullopt, std::nullopt, std::nullopt, "/slow"});
    auto next = drive.send(Action::list, "/next");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->saved, "/next");
    // A request cancelled before it starts never connects.
    auto early = drive.send(Action::list, "/early", std::nullopt, std::nullopt, &cancel);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().code, DriveError::userCancelled);
}

TEST_F(DriveClientTest, TwoCallsAtOnceUseTwoConnections) {
    std::mutex lock;
    std::vector<std::pair<std::string, PhoneDriveBridge::ReplyFunction>> held;
    startBridge([&](Drive::Request request, PhoneDriveBridge::ReplyFunction done) {
        std::lock_guard guard(lock);
        held.emplace_back(request.path, std::move(done));
        // Both requests are open before either is answered.
        if (held.size() == 2)
            for (auto& [path, reply] : held)
                reply(Drive::Reply{std::nullopt, std::nullopt, std::nullopt, path});
    });
    auto drive = client();
    auto first = std::async(std::launch::async, [&] { return drive.send(Action::list, "/one"); });
    auto second = std::async(std::launch::async, [&] { return drive.send(Action::list, "/two"); });
    auto one = first.get();
    auto two = second.get();
    ASSERT_TRUE(one);
    ASSERT_TRUE(two);
    EXPECT_EQ(one->saved, "/one");
    EXPECT_EQ(two->saved, "/two");
}

TEST_F(DriveClientTest, ReplyLongerThanTheCapIsUnreachable) {
    constexpr size_t kCap = 64 * 1024;
    // {"saved":"xxx..."} exactly kCap bytes long, and one byte longer.
    const std::string frame = "{\"saved\":\"\"}";
    NextAnswer answer;
    ScriptedServer server(
        [&](int fd, const std::string&) { ScriptedServer::write(fd, answer.get()); });
    publish(server.port());
    struct Case {
        size_t lineLength;
        bool taken;
    } cases[] = {{kCap, true}, {kCap + 1, false}, {4 * kCap, false}};
    for (const auto& c : cases) {
        answer.set("{\"saved\":\"" + std::string(c.lineLength - frame.size(), 'x') + "\"}\n");
        auto reply = client(kCap).send(Action::download, "/big");
        EXPECT_EQ(bool(reply), c.taken) << c.lineLength;
        if (!reply) {
            EXPECT_EQ(reply.error().code, DriveError::serverUnreachable) << c.lineLength;
        }
    }
    // Without a line end the client stops reading at the cap.
    answer.set(std::string(8 * kCap, 'x'));
    auto reply = client(kCap).send(Action::download, "/endless");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, DriveError::serverUnreachable);
}

TEST_F(DriveClientTest, ListenerOfAnotherUserGetsNoToken) {
    test::OtherUserListener other;
    if (!other.ready()) PONTIL_SKIP() << other.why();
    publish(other.port());
    // That listener never answers: a client that sent it the token would
    // wait until the watchdog cancels it.
    DriveCancel cancel;
    Watchdog watchdog(cancel);
    auto reply = client().send(Action::list, "/", std::nullopt, std::nullopt, &cancel);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, DriveError::serverUnreachable);
}

}  // namespace
}  // namespace pontil

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <asio/connect.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <cctype>
#include <future>
#include <regex>
#include <thread>

#include "Pontil/platform/fake/CapturingLogSink.h"
#include "Pontil/share/PhoneDriveBridge.h"
#include "Pontil/share/PhoneDriveLineReader.h"
#include "Pontil/share/PhoneDriveToken.h"
#include "PontilKit/base/EventLoopGroup.h"
#include "tests/kit/IdentityTestSupport.h"
#include "tests/support/LoopbackCrowd.h"
#include "tests/support/Needs.h"
#include "tests/support/OtherUserClients.h"

using namespace pontil;
using namespace std::chrono_literals;
using asio::ip::tcp;
namespace Drive = pontil::PhoneDriveMessage;

namespace {

const std::string kOffline = "{\"error\":\"offline\"}\n";

template <class Condition>
bool eventually(Condition condition, std::chrono::seconds limit = 30s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A blocking client on its own context: what the file system does.
class Client {
  public:
    explicit Client(uint16_t port, const char* address = "127.0.0.1") {
        socket_.connect({asio::ip::make_address(address), port}, connectError);
        if (connectError) return;
        // A read that waits longer than this has failed the test anyway.
        timeval limit{30, 0};
        ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }

    // Errors are expected when the bridge has closed the connection already.
    void send(const std::string& bytes) {
        asio::error_code ignored;
        asio::write(socket_, asio::buffer(bytes), ignored);
    }
    void endSending() {
        asio::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
    }
    // Everything until the bridge closes; a time-out counts as not closed.
    std::string readToEnd() {
        std::string out;
        char chunk[4096];
        for (;;) {
            asio::error_code ec;
            size_t n = socket_.read_some(asio::buffer(chunk), ec);
            out.append(chunk, n);
            if (ec == asio::error::would_block || ec == asio::error::try_again) {
                timedOut = true;
                return out;
            }
            if (ec) return out;
        }
    }

    asio::error_code connectError;
    bool timedOut = false;

  private:
    asio::io_context io_;
    tcp::socket socket_{io_};
};

class PhoneDriveBridgeTest : public ::testing::Test {
  protected:
    std::shared_ptr<PhoneDriveBridge> make(std::chrono::milliseconds timeout = 30s,
                                           size_t cap = 64) {
        PhoneDriveBridge::Options options;
        options.folder = folder();
        options.admissionTimeout = timeout;
        options.maxConnections = cap;
        options.log = Log("drive", log_);
        return PhoneDriveBridge::create(loops_.loop(0), options);
    }
    // Starts the bridge and waits for its endpoint file.
    uint16_t start(const std::shared_ptr<PhoneDriveBridge>& bridge) {
        bridge->start();
        EXPECT_TRUE(eventually([&] {
            auto endpoint = Drive::load(folder());
            return endpoint && endpoint->token == bridge->token();
        }));
        auto endpoint = Drive::load(folder());
        return endpoint ? endpoint->port : 0;
    }
    std::filesystem::path folder() const { return temp_.path() / "Files"; }

    std::string request(const std::string& token, const std::string& path = "/") {
        return Drive::line(Drive::Request{token, "phone-1", Drive::Action::list, path, {}, {}});
    }
    std::string exchange(uint16_t port, const std::string& bytes) {
        Client client(port);
        EXPECT_FALSE(client.connectError) << client.connectError.message();
        client.send(bytes);
        auto reply = client.readToEnd();
        EXPECT_FALSE(client.timedOut);
        return reply;
    }

    pontil::test::TempFolder temp_;
    std::shared_ptr<CapturingLogSink> log_ = std::make_shared<CapturingLogSink>();
    EventLoopGroup loops_{1};
};

ino_t inodeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

}  // namespace

TEST(PhoneDriveBridgeToken, IsThirtyTwoLowerCaseDigitsNewEachTime) {
    auto a = PhoneDriveToken::make();
    auto b = PhoneDriveToken::make();
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{32}"))) << a;
    EXPECT_NE(a, b);
}

TEST(PhoneDriveBridgeToken, MatchesOnlyTheExactSameBytes) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    const std::pair<std::string, bool> cases[] = {
        {token, true},
        {"0123456789ABCDEF0123456789ABCDEF", false},
        {token.substr(0, 31), false},
        {token + "0", false},
        {"", false},
        {"1123456789abcdef0123456789abcdef", false},
        {"0123456789abcdef0123456789abcdee", false},
        {std::string("0123456789abcdef\0"
                     "123456789abcdef",
                     32),
         false},
    };
    for (const auto& [given, expected] : cases) {
        SCOPED_TRACE(given);
        EXPECT_EQ(PhoneDriveToken::matches(token, given), expected);
    }
}

TEST(PhoneDriveBridgeLineReader, FindsTheFirstLineWithinItsBound) {
    using State = PhoneDriveLineReader::State;
    const std::string fill(16384, 'x');
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        State state;
        std::string line;
    };
    const Case cases[] = {
        {"one chunk", {"abc\n"}, State::line, "abc"},
        {"parts", {"a", "b", "c\nrest"}, State::line, "abc"},
        {"two lines", {"one\ntwo\n"}, State::line, "one"},
        {"after the line", {"one\n", "more", "\n"}, State::line, "one"},
        {"empty line", {"\n"}, State::line, ""},
        {"no line yet", {"abc"}, State::reading, ""},
        {"exactly the bound", {fill, fill, fill, fill}, State::reading, ""},
        {"bound then line feed",
         {fill, fill, fill, fill, "\n"},
         State::line,
         fill + fill + fill + fill},
        {"past the bound", {fill, fill, fill, fill, "y"}, State::refused, ""},
        {"line feed in the crossing chunk",
         {fill, fill, fill, fill, "yy\n"},
         State::line,
         fill + fill + fill + fill + "yy"},
        {"chunk over the read size", {fill + "z\n"}, State::refused, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneDriveLineReader reader;
        for (const auto& chunk : c.chunks) reader.add(chunk);
        EXPECT_EQ(reader.state(), c.state);
        if (c.state == State::line) {
            EXPECT_EQ(reader.line(), c.line);
        }
        EXPECT_LE(reader.buffered(),
                  PhoneDriveLineReader::kMaxLine + PhoneDriveLineReader::kReadSize);
    }
}

TEST_F(PhoneDriveBridgeTest, WithoutAHandlerEveryRequestIsAnsweredOffline) {
    auto bridge = make();
    auto port = start(bridge);
    EXPECT_EQ(exchange(port, request(bridge->token())), kOffline);
    EXPECT_EQ(exchange(port, request(bridge->token(), "/DCIM")), kOffline);
}

TEST_F(PhoneDriveBridgeTest, FramesOneRequestPerConnection) {
    auto bridge = make();
    auto port = start(bridge);
    const std::string good = request(bridge->token());
    const std::string body = good.substr(0, good.size() - 1);
    std::string otherCase = bridge->token();
    for (auto& c : otherCase) c = char(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_NE(otherCase, bridge->token());  // all digits: about one launch in three million
    // Padding before the JSON makes a valid line of exactly the limit.
    const std::string atLimit =
        std::string(PhoneDriveLineReader::kMaxLine - body.size(), ' ') + body;

    struct Case {
        const char* name;
        std::vector<std::string> writes;
        bool endSending;
        std::string reply;
    };
    const Case cases[] = {
        {"in parts", {good.substr(0, 5), good.substr(5, 20), good.substr(25)}, false, kOffline},
        {"bytes after the line", {good + "junk\n" + good}, false, kOffline},
        {"exactly the limit, then the line feed", {atLimit, "\n"}, false, kOffline},
        {"far past the limit", {std::string(200000, ' ')}, false, ""},
        {"half-closed without a line feed", {body}, true, ""},
        {"empty line", {"\n"}, false, ""},
        {"not JSON", {"hello\n"}, false, ""},
        {"token in other case", {request(otherCase)}, false, ""},
        {"token missing a digit", {request(bridge->token().substr(1))}, false, ""},
        {"unknown action",
         {"{\"token\":\"" + bridge->token() +
          "\",\"phone\":\"p\",\"action\":\"copy\",\"path\":\"/\"}\n"},
         false,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Client client(port);
        ASSERT_FALSE(client.connectError);
        for (const auto& bytes : c.writes) {
            client.send(bytes);
            // Lets the bridge read what came so far; the outcome is the same
            // either way.
            std::this_thread::sleep_for(20ms);
        }
        if (c.endSending) client.endSending();
        EXPECT_EQ(client.readToEnd(), c.reply);
        EXPECT_FALSE(client.timedOut);
    }
    // Nothing else changed: the bridge still answers.
    EXPECT_EQ(exchange(port, good), kOffline);
}

TEST_F(PhoneDriveBridgeTest, HandsTheRequestOverAndSendsTheLaterReplyOnce) {
    auto bridge = make();
    std::promise<std::pair<Drive::Request, PhoneDriveBridge::ReplyFunction>> handed;
    bridge->setHandler([&handed](Drive::Request request, PhoneDriveBridge::ReplyFunction reply) {
        handed.set_value({std::move(request), std::move(reply)});
    });
    auto port = start(bridge);

    Drive::Request sent{bridge->token(), "phone-1", Drive::Action::move, "/a", "/b", std::nullopt};
    Client client(port);
    client.send(Drive::line(sent));
    auto handedOver = handed.get_future();
    ASSERT_EQ(handedOver.wait_for(30s), std::future_status::ready);
    auto [request, reply] = handedOver.get();
    EXPECT_EQ(request, sent);

    Drive::Reply answer;
    answer.files.emplace();
    answer.file = Drive::Item{"/b", false, 12, 1700000000000};
    // From another thread, twice: only the first is sent.
    std::thread([reply = reply, answer] {
        reply(answer);
        Drive::Reply second;
        second.error = "failed";
        reply(second);
    }).join();
    EXPECT_EQ(client.readToEnd(), Drive::line(answer));
    EXPECT_FALSE(client.timedOut);
}

TEST_F(PhoneDriveBridgeTest, StartingTwiceKeepsOneListenerAndOneEndpointWrite) {
    auto bridge = make();
    bridge->start();
    auto port = start(bridge);
    auto listening = bridge->listeningOn();
    auto inode = inodeOf(Drive::endpointFile(folder()));

    bridge->start();
    // A round trip runs after the third start on the same strand.
    EXPECT_EQ(exchange(port, request(bridge->token())), kOffline);
    EXPECT_EQ(bridge->listeningOn(), listening);
    EXPECT_EQ(inodeOf(Drive::endpointFile(folder())), inode);
    EXPECT_EQ(Drive::load(folder()), (Drive::Endpoint{port, bridge->token()}));
}

TEST_F(PhoneDriveBridgeTest, ListensOnLoopbackOnlyAndKeepsTheTokenOutOfTheLog) {
    auto bridge = make();
    auto port = start(bridge);
    ASSERT_TRUE(bridge->listeningOn());
    EXPECT_EQ(bridge->listeningOn()->address(), asio::ip::make_address("127.0.0.1"));
    EXPECT_EQ(bridge->listeningOn()->port(), port);
    // Another loopback address reaches the host too, but not this listener.
    Client elsewhere(port, "127.0.0.2");
    EXPECT_EQ(elsewhere.connectError, asio::error::connection_refused);

    EXPECT_EQ(exchange(port, request(bridge->token())), kOffline);
    for (const auto& line : log_->lines())
        EXPECT_EQ(line.message.find(bridge->token()), std::string::npos) << line.message;
}

TEST_F(PhoneDriveBridgeTest, AnIdleClientIsClosedAtTheDeadlineButAnAdmittedOneWaits) {
    auto bridge = make(300ms);
    std::promise<PhoneDriveBridge::ReplyFunction> handed;
    bridge->setHandler([&handed](Drive::Request, PhoneDriveBridge::ReplyFunction reply) {
        handed.set_value(std::move(reply));
    });
    auto port = start(bridge);

    Client admitted(port);
    admitted.send(request(bridge->token()));
    auto reply = handed.get_future();
    ASSERT_EQ(reply.wait_for(30s), std::future_status::ready);

    Client idle(port);
    Client partial(port);
    partial.send("{\"token\":");
    EXPECT_EQ(idle.readToEnd(), "");
    EXPECT_FALSE(idle.timedOut);
    EXPECT_EQ(partial.readToEnd(), "");
    EXPECT_FALSE(partial.timedOut);

    // Past the deadline, the admitted connection still gets its reply.
    Drive::Reply missing;
    missing.error = "missing";
    reply.get()(missing);
    EXPECT_EQ(admitted.readToEnd(), Drive::line(missing));
}

TEST_F(PhoneDriveBridgeTest, AConnectionOverTheCapIsClosedAtOnceWhileTheOthersAreServed) {
    auto bridge = make(60s, 3);
    auto port = start(bridge);
    // Accepted in the order they connect: the fourth is over the cap.
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<Client>(port));
    Client over(port);
    over.send(request(bridge->token()));
    EXPECT_EQ(over.readToEnd(), "");
    EXPECT_FALSE(over.timedOut);  // closed long before the 60 s deadline

    for (auto& client : held) {
        client->send(request(bridge->token()));
        EXPECT_EQ(client->readToEnd(), kOffline);
    }
    held.clear();
    // Once they are gone, there is room again.
    EXPECT_TRUE(eventually([&] {
        Client next(port);
        next.send(request(bridge->token()));
        return next.readToEnd() == kOffline;
    }));
}

TEST_F(PhoneDriveBridgeTest, AnotherUsersConnectionsAreClosedBeforeTheyTakeAPlace) {
    auto bridge = make(120s, 4);  // nothing unadmitted leaves on its own here
    auto port = start(bridge);
    // Twice the cap, all accepted before our own connection.
    pontil::test::OtherUserClients others(port, 8);
    if (!others.ready()) PONTIL_SKIP() << others.why();
    EXPECT_EQ(exchange(port, request(bridge->token())), kOffline);
    EXPECT_EQ(others.closedWithin(10s), 8);
}

// Another user connecting and closing fast (500 a second, as fast as one
// was seen to), holding nothing, among tens of
// thousands of sockets: turning each connection away must cost little
// enough that the bridge keeps up, or our requests queue behind them.
TEST_F(PhoneDriveBridgeTest, AnotherUsersFastConnectionsLeaveOurRequestsAnswered) {
    pontil::test::LoopbackCrowd crowd(10'000);
    if (!crowd.ready()) PONTIL_SKIP() << crowd.why();
    auto bridge = make();
    auto port = start(bridge);
    pontil::test::OtherUserChurn churn(port, 2'000, 500);
    if (!churn.ready()) PONTIL_SKIP() << churn.why();
    std::chrono::steady_clock::duration slowest{};
    int answered = 0;
    while (!churn.made()) {
        auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(exchange(port, request(bridge->token())), kOffline);
        slowest = std::max(slowest, std::chrono::steady_clock::now() - began);
        ++answered;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_GE(churn.made().value_or(0), 1'800);
    // Answered again and again while the crowd churns: the former
    // per-connection scan left ours 30 s and more behind the queue, past
    // the churn's end, so it was answered once. How long the slowest answer
    // took depends on the machine's load: it is reported, not judged.
    EXPECT_GE(answered, 3);
    RecordProperty(
        "slowest_answer_ms",
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()));
}

TEST_F(PhoneDriveBridgeTest, AnEndpointThatCannotBeSavedIsLoggedAndTheListenerRuns) {
    pontil::test::writeFile(folder(), "a file where the folder goes");
    auto bridge = make();
    bridge->start();
    ASSERT_TRUE(eventually([&] { return !log_->messages(LogLevel::error).empty(); }));
    auto errors = log_->messages(LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Could not save the drive bridge's port: could not create", 0), 0u)
        << errors[0];
    EXPECT_EQ(log_->lines()[0].category, "drive");
    ASSERT_TRUE(bridge->listeningOn());
    EXPECT_EQ(exchange(bridge->listeningOn()->port(), request(bridge->token())), kOffline);
}

TEST_F(PhoneDriveBridgeTest, AReplyAfterTheBridgeIsGoneClosesWithoutSending) {
    auto bridge = make();
    std::promise<PhoneDriveBridge::ReplyFunction> handed;
    bridge->setHandler([&handed](Drive::Request, PhoneDriveBridge::ReplyFunction reply) {
        handed.set_value(std::move(reply));
    });
    auto port = start(bridge);
    Client client(port);
    client.send(request(bridge->token()));
    auto future = handed.get_future();
    ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
    auto reply = future.get();

    bridge.reset();
    reply(Drive::Reply{});
    reply = nullptr;  // the last hold on the connection
    EXPECT_EQ(client.readToEnd(), "");
    EXPECT_FALSE(client.timedOut);
}

// Independent clients: Python's socket module and socat, reading the
// endpoint file as the file system would.
TEST_F(PhoneDriveBridgeTest, IndependentClientsGetTheReplyLine) {
    auto bridge = make();
    start(bridge);
    auto python =
        pontil::test::runCommand("/usr/bin/python3 " + pontil::test::scriptPath("drive_client.py") +
                                 " " + folder().string());
    EXPECT_EQ(python.status, 0) << python.output;
    EXPECT_EQ(python.output, kOffline);

    if (::access("/usr/bin/socat", X_OK) != 0) PONTIL_SKIP() << "socat is not installed";
    auto endpoint = Drive::load(folder());
    ASSERT_TRUE(endpoint);
    auto line = request(bridge->token());
    auto socat = pontil::test::runCommand(
        "printf '%s' '" + line +
        "' | /usr/bin/socat -t 30 - TCP:127.0.0.1:" + std::to_string(endpoint->port));
    EXPECT_EQ(socat.status, 0) << socat.output;
    EXPECT_EQ(socat.output, kOffline);
}

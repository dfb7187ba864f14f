// The share plugin receiving from an independent sender: a Python peer that
// speaks the link itself (identity, TLS, share packets) and serves its own
// payloads over TLS. It is paired the way a restart finds a paired phone:
// its certificate is in the instance's trust store before the instance starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "tests/kit/IdentityTestSupport.h"
#include "tests/share/ShareTestSupport.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"

namespace pontil {
namespace share_plugin_peer_tests {
namespace {

using namespace std::chrono_literals;
using namespace pontil::test;
namespace pt = pontil::kit_test;
using Kind = Activity::Kind;

const std::string kSender = "python_sender_0123456789abcdef01";
const std::string kSenderName = "Python Sender";

class SharePluginIndependentSender : public ::testing::Test {
  protected:
    void SetUp() override {
        auto certFolder = folder / "sender";
        std::filesystem::create_directories(certFolder);
        ChildProcess made({"/usr/bin/python3", scriptPath("share_sender.py"), "certificate",
                           certFolder.string(), kSender});
        ASSERT_EQ(made.waitForExit(), 0) << made.transcript();
        auto der = readFile(certFolder / "peer.der");
        receiver = std::make_shared<ShareInstance>(kDeviceBId, certificateB(), folder / "b");
        receiver->trust->trust(kSender, std::vector<uint8_t>(der.begin(), der.end()));
        receiver->start();
        writeFile(folder / "b.der", receiver->certificate->certificateDER());
    }

    // Starts the sender with one share per JSON object, sent in order.
    std::unique_ptr<ChildProcess> send(const std::vector<std::string>& shares) {
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         scriptPath("share_sender.py"),
                                         "send",
                                         "--port",
                                         std::to_string(*receiver->lan->tcpPort()),
                                         "--id",
                                         kSender,
                                         "--folder",
                                         (folder / "sender").string(),
                                         "--pin",
                                         (folder / "b.der").string()};
        for (const auto& share : shares) {
            argv.push_back("--share");
            argv.push_back(share);
        }
        return std::make_unique<ChildProcess>(argv);
    }
    // Waits for the sender to have sent (and served) everything.
    static bool finished(ChildProcess& sender) {
        return sender.waitForLine([](const std::string& l) { return l.find("\"done\"") != l.npos; })
            .has_value();
    }
    // A file share; a total above the file's size cuts the transfer where it ends.
    static std::string fileShare(const std::filesystem::path& file, const std::string& name,
                                 std::optional<int64_t> total = std::nullopt,
                                 std::optional<std::string> transferId = std::nullopt) {
        JSONObject share{{"file", JSONValue(file.string())}, {"name", JSONValue(name)}};
        if (total) share.emplace("total", JSONValue(*total));
        if (transferId) share.emplace("transferId", JSONValue(*transferId));
        return JSONValue(std::move(share)).encoded().value_or("");
    }

    TempFolder folder;
    std::shared_ptr<ShareInstance> receiver;
};

TEST_F(SharePluginIndependentSender, AFileArrivesWholeAndOnlyWebLinksOpen) {
    pt::writeRandomFile(folder / "photo.bin", 700'001, 7);
    auto sender = send({
        fileShare(folder / "photo.bin", "photo.jpg"),
        R"({"url": "https://example.com/a?b=1"})",
        R"({"url": "file:///etc/passwd"})",
        R"({"url": "mailto:someone@example.com"})",
        R"({"text": "from the phone"})",
    });
    ASSERT_TRUE(finished(*sender)) << sender->transcript();

    auto done = receiver->waitForKind(Kind::received);
    ASSERT_TRUE(done) << sender->transcript();
    auto landed = receiver->downloads / "photo.jpg";
    EXPECT_EQ(pt::sha256Of(landed), pt::sha256Of(folder / "photo.bin"));
    EXPECT_EQ(done->title, "photo.jpg");
    EXPECT_EQ(done->detail, "Received · 700.0 kB");

    ASSERT_TRUE(receiver->waitForEntry([](const Activity& a) {
        return a.kind == Kind::text && a.title == "\u201cfrom the phone\u201d";
    }));
    EXPECT_EQ(receiver->workspace->opened(), std::vector<std::string>{"https://example.com/a?b=1"});
    EXPECT_EQ(receiver->pasteboard->strings(),
              (std::vector<std::string>{"file:///etc/passwd", "mailto:someone@example.com",
                                        "from the phone"}));
    auto link = receiver->waitForKind(Kind::link);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->detail, "Opened from " + kSenderName);
}

TEST_F(SharePluginIndependentSender, ACutFileStaysWithItsIdAndGoesWithout) {
    pt::writeRandomFile(folder / "half.bin", 400'000, 8);
    auto sender = send({
        fileShare(folder / "half.bin", "kept.bin", 1'000'000, "cut-py"),
        fileShare(folder / "half.bin", "dropped.bin", 1'000'000),
    });
    ASSERT_TRUE(finished(*sender)) << sender->transcript();
    for (std::string name : {"kept.bin", "dropped.bin"}) {
        auto entry = receiver->waitForEntry(
            [&](const Activity& a) { return a.kind == Kind::failed && a.title == name; });
        ASSERT_TRUE(entry) << name << "\n" << sender->transcript();
        auto landed = receiver->downloads / name;
        if (name == "kept.bin") {
            EXPECT_EQ(entry->detail, "Paused · resumes when you try again");
            EXPECT_EQ(std::filesystem::file_size(landed), 400'000u);
            auto record = receiver->partial("cut-py");
            ASSERT_TRUE(record);
            EXPECT_EQ(record->path, landed.string());
            EXPECT_EQ(record->deviceId, kSender);
            EXPECT_EQ(record->deviceName, kSenderName);
            EXPECT_EQ(record->total, 1'000'000);
            EXPECT_TRUE(receiver->hasEntry("cut-py"));
        } else {
            EXPECT_EQ(entry->detail, "Transfer from " + kSenderName + " stopped");
            EXPECT_FALSE(std::filesystem::exists(landed));
        }
    }
    EXPECT_EQ(receiver->store->partial().size(), 1u);
}

// ---------------------------------------------------------------- a receiver killed mid-way

// Sender and receiver are separate programs in a namespace of the test's own,
// its loopback slowed with tc so that the kill lands mid-transfer.
TEST(SharePluginKilledReceiver, ResumesFromItsPartialSizeAfterARestart) {
    if (::geteuid() != 0)
        PONTIL_SKIP() << "needs root to make a network namespace and slow it with tc";
    NetworkNamespaces ns(1);
    ASSERT_EQ(ns.error(), "");
    // About a megabyte a second, with small socket buffers and a short
    // queue: the sender is still writing when the receiver dies, rather than
    // having handed the whole file to the kernel.
    for (std::string step : {"sh -c \"echo 4096 65536 131072 > /proc/sys/net/ipv4/tcp_rmem && "
                             "echo 4096 65536 131072 > /proc/sys/net/ipv4/tcp_wmem\"",
                             "tc qdisc add dev lo root tbf rate 8mbit burst 256kb latency 50ms"}) {
        auto done = runCommand("ip netns exec " + ns.name(0) + " " + step);
        ASSERT_EQ(done.status, 0) << step << ": " << done.output;
    }

    TempFolder folder;
    pt::writeRandomFile(folder / "big.bin", 4'000'000, 9);
    auto inside = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"ip", "netns", "exec", ns.name(0), PONTIL_SHARE_NODE});
        return args;
    };
    auto startsWith = [](const std::string& prefix) {
        return [prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; };
    };
    ChildProcess sender(inside({"send", (folder / "a").string(), (folder / "big.bin").string()}));
    auto port = sender.waitForLine(startsWith("PORT "));
    ASSERT_TRUE(port) << sender.transcript();
    auto receiverArgs = inside({"receive", (folder / "b").string(), kLoopback, port->substr(5)});
    auto landed = folder / "b" / "Downloads" / "big.bin";
    auto sizeNow = [&] {
        std::error_code ec;
        auto size = std::filesystem::file_size(landed, ec);
        return ec ? int64_t(-1) : int64_t(size);
    };

    auto first = std::make_unique<ChildProcess>(receiverArgs);
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (sizeNow() < 1'000'000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ::kill(first->pid(), SIGKILL);
    first->waitForExit();
    int64_t kept = sizeNow();
    ASSERT_GE(kept, 1'000'000) << first->transcript() << sender.transcript();
    ASSERT_LT(kept, 4'000'000) << "the transfer was not cut";

    ChildProcess second(receiverArgs);
    auto resumed = sender.waitForLine(startsWith("RESUME "));
    ASSERT_TRUE(resumed) << sender.transcript() << second.transcript();
    EXPECT_EQ(resumed->substr(resumed->rfind(' ') + 1), std::to_string(kept));
    auto received = second.waitForLine(startsWith("RECEIVED "));
    ASSERT_TRUE(received) << sender.transcript() << second.transcript();
    EXPECT_EQ(*received, "RECEIVED " + landed.string());
    EXPECT_EQ(pt::sha256Of(landed), pt::sha256Of(folder / "big.bin"));
}

}  // namespace
}  // namespace share_plugin_peer_tests
}  // namespace pontil

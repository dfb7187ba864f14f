#include <gtest/gtest.h>

#include <cstdio>

#include "PayloadTestSupport.h"
#include "PontilKit/link/PayloadStream.h"
#include "PontilKit/link/PayloadTransfer.h"

using namespace pontil;
using namespace pontil::kit_test;

namespace {

// A stream offered by one side and fetched by the other, with every callback
// turned into something the test can wait for.
struct StreamRig {
    PayloadTransfer sender;
    PayloadTransfer receiver;
    std::shared_ptr<PayloadStream> stream = std::make_shared<PayloadStream>();
    std::promise<void> opened;
    Outcome closed;
    std::atomic<int> openCount{0};
    std::mutex lock;
    std::string data;
    uint16_t port = 0;

    explicit StreamRig(PayloadTimeouts timeouts = patient())
        : sender(certs().a, someRange(), timeouts), receiver(certs().b, someRange(), timeouts) {
        auto openedPromise = std::make_shared<std::promise<void>>(std::move(opened));
        opened = std::promise<void>();
        openedFuture = openedPromise->get_future();
        stream->onOpen = [this, openedPromise] {
            if (openCount++ == 0) openedPromise->set_value();
        };
        stream->onClose = closed.completion();
        port = sender.offer(certs().b.certificateDER(), stream);
    }
    void fetch(PayloadTransfer& from, Outcome& outcome,
               const DeviceCertificate& expected = certs().a) {
        from.stream(
            "127.0.0.1", port, expected.certificateDER(),
            [this](std::span<const uint8_t> chunk) -> std::optional<ProtocolError> {
                std::lock_guard g(lock);
                data.append(chunk.begin(), chunk.end());
                return std::nullopt;
            },
            outcome.completion());
    }
    bool waitOpen() { return openedFuture.wait_for(10s) == std::future_status::ready; }
    bool waitForData(const std::string& expected) {
        auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            {
                std::lock_guard g(lock);
                if (data == expected) return true;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
    }
    std::future<void> openedFuture;
};

std::span<const uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(PayloadStream, CarriesChunksUntilTheProducerCloses) {
    StreamRig rig;
    EXPECT_FALSE(rig.stream->isOpen());
    EXPECT_FALSE(rig.stream->write(bytes("early")));
    Outcome fetched;
    rig.fetch(rig.receiver, fetched);
    ASSERT_TRUE(rig.waitOpen());
    EXPECT_TRUE(rig.stream->isOpen());
    EXPECT_TRUE(rig.stream->write(bytes("one,")));
    EXPECT_TRUE(rig.stream->write(bytes("two")));
    rig.stream->close();
    EXPECT_FALSE(rig.stream->write(bytes("late")));
    EXPECT_EQ(fetched.get(), "");
    EXPECT_EQ(rig.closed.get(), "");
    EXPECT_EQ(rig.data, "one,two");
    EXPECT_EQ(rig.openCount, 1);
    EXPECT_FALSE(rig.stream->isOpen());
}

TEST(PayloadStream, ClosedBeforeThePeerCame) {
    StreamRig rig;
    rig.stream->close();
    Outcome fetched;
    rig.fetch(rig.receiver, fetched);
    EXPECT_EQ(fetched.get(), "");  // turned away after the check: a clean end
    EXPECT_EQ(rig.closed.get(), "");
    EXPECT_EQ(rig.openCount, 0);
}

TEST(PayloadStream, NobodyCame) {
    StreamRig rig(quick());
    rig.stream->close();
    EXPECT_EQ(rig.closed.get(), "the peer never opened the stream");
}

TEST(PayloadStream, PeerLeaves) {
    StreamRig rig;
    Outcome fetched;
    // The viewer takes one chunk and then hangs up.
    rig.receiver.stream(
        "127.0.0.1", rig.port, certs().a.certificateDER(),
        [](std::span<const uint8_t>) -> std::optional<ProtocolError> {
            return ProtocolError("enough");
        },
        fetched.completion());
    ASSERT_TRUE(rig.waitOpen());
    EXPECT_TRUE(rig.stream->write(bytes("frame")));
    EXPECT_EQ(fetched.get(), "enough");
    EXPECT_EQ(rig.closed.get(), "");
    EXPECT_FALSE(rig.stream->isOpen());
    EXPECT_FALSE(rig.stream->write(bytes("frame")));
}

TEST(PayloadStream, SilenceLongerThanTheIdleLimitKeepsItOpen) {
    // A still screen sends nothing for a long time; the viewer must wait.
    // The limit still bounds the handshake, so it leaves room for a loaded
    // machine's; the silence outlasts it by a margin for a late timer.
    PayloadTimeouts timeouts = patient();
    timeouts.idle = 3s;
    StreamRig rig(timeouts);
    Outcome fetched;
    rig.fetch(rig.receiver, fetched);
    ASSERT_TRUE(rig.waitOpen());
    ASSERT_TRUE(rig.stream->write(bytes("first,")));
    ASSERT_TRUE(rig.waitForData("first,"));
    EXPECT_EQ(fetched.future.wait_for(timeouts.idle + 2s), std::future_status::timeout);
    EXPECT_TRUE(rig.stream->isOpen());
    ASSERT_TRUE(rig.stream->write(bytes("after the silence")));
    EXPECT_TRUE(rig.waitForData("first,after the silence"));
    rig.stream->close();
    EXPECT_EQ(fetched.get(), "");
    EXPECT_EQ(rig.closed.get(), "");
}

TEST(PayloadStream, StrangerIsTurnedAway) {
    // The offer reports why it turned the stranger away when its time is up.
    StreamRig rig(offerEndsSoon());
    PayloadTransfer stranger(certs().stranger, someRange(), patient());
    Outcome fetched;
    rig.fetch(stranger, fetched);
    EXPECT_EQ(rig.closed.get(), "payload peer is not the paired device");
    EXPECT_EQ(rig.openCount, 0);
    fetched.get();
}

TEST(PayloadStream, SlowViewerMakesChunksDropInsteadOfQueueing) {
    TempDir dir;
    auto pem = [&](const DeviceCertificate& c, const std::string& name) {
        std::string certPath = dir / (name + ".crt"), keyPath = dir / (name + ".key");
        std::string command = "openssl x509 -inform DER -out " + certPath;
        FILE* p = popen(command.c_str(), "w");
        fwrite(c.certificateDER().data(), 1, c.certificateDER().size(), p);
        EXPECT_EQ(pclose(p), 0);
        std::ofstream(keyPath) << c.privateKeyPEM();
        return std::pair(certPath, keyPath);
    };
    auto [cert, key] = pem(certs().b, "b");
    StreamRig rig(patient());
    // An independent client that connects and then reads nothing.
    std::string command = std::string("timeout 60 /usr/bin/python3 ") + PONTIL_TEST_SCRIPTS +
                          "/payload_peer.py hold " + cert + " " + key + " " +
                          std::to_string(rig.port) + " 4";
    FILE* holder = popen(command.c_str(), "r");
    ASSERT_TRUE(holder);
    ASSERT_TRUE(rig.waitOpen());
    const std::string frame(64 * 1024, 'x');
    int accepted = 0, dropped = 0;
    for (int i = 0; i < 2000; ++i) {
        (rig.stream->write(bytes(frame)) ? accepted : dropped)++;
        if (i % 50 == 0) std::this_thread::sleep_for(10ms);
    }
    // 125 MiB offered; what the kernel's socket buffers and the connection's
    // small queue hold is all that may be taken.
    EXPECT_LT(accepted * 64, 32 * 1024) << "KiB accepted";
    EXPECT_GT(dropped, 1000);
    rig.stream->close();
    pclose(holder);
    rig.closed.get();
}

}  // namespace

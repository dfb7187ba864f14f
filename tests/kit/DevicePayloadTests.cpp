// Payloads between two instances over loopback: files and live streams
// announced by packets on the device link and carried on their own TLS
// connections.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "PontilKit/messages/ScreenFrameReader.h"
#include "tests/kit/InstanceTestSupport.h"
#include "tests/kit/LinkTestSupport.h"
#include "tests/kit/PayloadTestSupport.h"

using namespace pontil;
using namespace pontil::test;
namespace pt = pontil::kit_test;

namespace {

class DevicePayloads : public InstancePair {
  protected:
    void SetUp() override {
        auto setUp = [](Instance& i) {
            i.payloadPorts = pt::someRange();
            i.payloadTimeouts = pt::patient();
        };
        a = launchA(setUp);
        b = launchB(setUp);
    }
    void pairUp() { std::tie(onA, onB) = pair(*a, *b); }

    // Sends `source` from `offset` as a share packet and fetches it on B.
    std::pair<std::string, std::string> sendFile(const std::filesystem::path& source,
                                                 int64_t offset, int64_t size,
                                                 std::vector<int64_t>* sentSteps = nullptr) {
        pt::Outcome sent, fetched;
        int in = pt::openRead(source);
        ::lseek(in, offset, SEEK_SET);
        size_t before = b->received.items().size();
        bool offered = onA->sendWithPayload(
            NetworkPacket(PacketType::shareRequest, {{"filename", "f.bin"}}), size, in,
            [sentSteps](int64_t n) {
                if (sentSteps) sentSteps->push_back(n);
            },
            sent.completion());
        EXPECT_TRUE(offered);
        if (!offered) return {"not offered", ""};
        EXPECT_TRUE(b->received.waitForCount(before + 1));
        NetworkPacket announced = b->received.items()[before];
        EXPECT_EQ(announced.payloadSize, size);
        auto port = announced.payloadPort();
        EXPECT_TRUE(port && *port >= a->payloadPorts->lower && *port <= a->payloadPorts->upper);
        int out = pt::openWrite(folder / "received");
        onB->receivePayload(announced, out, nullptr, fetched.completion());
        std::string fetchedText = fetched.get();
        ::close(out);
        return {sent.get(), fetchedText};
    }

    std::shared_ptr<Instance> a, b;
    std::shared_ptr<Device> onA, onB;
};

TEST_F(DevicePayloads, FilesArriveWhole) {
    pairUp();
    ASSERT_TRUE(onA && onB);
    for (int64_t size : {int64_t(1), int64_t(600'000), int64_t(3'000'017)}) {
        pt::writeRandomFile(folder / "source", size, static_cast<unsigned>(size));
        std::vector<int64_t> steps;
        auto [sent, fetched] = sendFile(folder / "source", 0, size, &steps);
        EXPECT_EQ(sent, "");
        EXPECT_EQ(fetched, "");
        EXPECT_EQ(pt::sha256Of(folder / "source"), pt::sha256Of(folder / "received")) << size;
        if (size == 600'000) {
            EXPECT_EQ(steps, (std::vector<int64_t>{262144, 262144, 75712}));
        }
    }
}

TEST_F(DevicePayloads, SendFromAnOffsetDeliversTheRest) {
    pairUp();
    ASSERT_TRUE(onA && onB);
    pt::writeRandomFile(folder / "source", 1'000'000, 9);
    auto [sent, fetched] = sendFile(folder / "source", 250'000, 750'000);
    EXPECT_EQ(fetched, "");
    std::ifstream all(folder / "source", std::ios::binary),
        tail(folder / "received", std::ios::binary);
    std::string whole((std::istreambuf_iterator<char>(all)), {}),
        rest((std::istreambuf_iterator<char>(tail)), {});
    EXPECT_EQ(rest, whole.substr(250'000));
}

TEST_F(DevicePayloads, UnpairedPeerGetsNothingAndNothingListens) {
    connect(*a, *b);
    onA = a->device();
    pt::writeRandomFile(folder / "source", 10, 1);
    int fd = pt::openRead(folder / "source");
    bool called = false;
    EXPECT_FALSE(onA->sendWithPayload(NetworkPacket(PacketType::shareRequest), 10, fd, nullptr,
                                      [&](Result<void>) { called = true; }));
    EXPECT_FALSE(
        onA->sendStream(NetworkPacket(PacketType::screen), std::make_shared<PayloadStream>()));
    EXPECT_FALSE(called);
    ::close(fd);
    // Every port of the range is still free.
    for (uint32_t port = a->payloadPorts->lower; port <= a->payloadPorts->upper; ++port)
        EXPECT_TRUE(pt::portFree(static_cast<uint16_t>(port))) << port;
}

TEST_F(DevicePayloads, AnnouncementReplacesAnEarlierTransferInfo) {
    pairUp();
    ASSERT_TRUE(onA && onB);
    pt::writeRandomFile(folder / "source", 5, 1);
    NetworkPacket packet(PacketType::shareRequest, {{"filename", "x"}}, 42, 999,
                         JSONObject{{"port", 1}, {"host", "elsewhere"}});
    pt::Outcome sent;
    ASSERT_TRUE(onA->sendWithPayload(packet, 5, pt::openRead(folder / "source"), nullptr,
                                     sent.completion()));
    ASSERT_TRUE(b->received.waitForCount(1));
    NetworkPacket announced = b->received.items()[0];
    EXPECT_EQ(announced.id, 42);
    EXPECT_EQ(announced.payloadSize, 5);
    ASSERT_TRUE(announced.payloadTransferInfo);
    EXPECT_EQ(announced.payloadTransferInfo->size(), 1u);
    EXPECT_TRUE(announced.payloadPort());
}

TEST_F(DevicePayloads, ReceivingNeedsAnAnnouncement) {
    pairUp();
    ASSERT_TRUE(onA && onB);
    auto errorOf = [&](const NetworkPacket& p, bool stream) -> std::string {
        try {
            if (stream) {
                onB->receiveStream(
                    p, [](auto) { return std::nullopt; }, [](auto) {});
            } else {
                onB->receivePayload(p, -1, nullptr, [](auto) {});
            }
        } catch (const ProtocolError& e) {
            return e.description();
        }
        return "";
    };
    const std::tuple<NetworkPacket, bool, const char*> cases[] = {
        {NetworkPacket("t", {}, 1, 10), false, "packet has no payload"},
        {NetworkPacket("t", {}, 1, 10, JSONObject{{"port", 70000}}), false,
         "packet has no payload"},
        {NetworkPacket("t", {}, 1, std::nullopt, JSONObject{{"port", 1740}}), false,
         "packet has no payload"},
        {NetworkPacket("t", {}, 1, 1000, JSONObject{{"port", 1740}}), true, "packet has no stream"},
        {NetworkPacket("t", {}, 1, -1), true, "packet has no stream"},
    };
    for (const auto& [packet, stream, error] : cases) EXPECT_EQ(errorOf(packet, stream), error);
}

TEST_F(DevicePayloads, NoFreePortReportsTheBindErrorOnce) {
    pairUp();
    ASSERT_TRUE(onA && onB);
    // Occupy A's whole payload range.
    std::vector<int> held;
    // A port a parallel test holds is just as busy.
    for (uint32_t port = a->payloadPorts->lower; port <= a->payloadPorts->upper; ++port)
        if (int s = pt::holdPort(static_cast<uint16_t>(port)); s >= 0) held.push_back(s);
    pt::writeRandomFile(folder / "source", 5, 1);
    int fd = pt::openRead(folder / "source");
    std::vector<std::string> errors;
    EXPECT_FALSE(onA->sendWithPayload(
        NetworkPacket(PacketType::shareRequest), 5, fd, nullptr,
        [&](Result<void> e) { errors.push_back(e ? "" : e.error().description()); }));
    EXPECT_EQ(errors, std::vector<std::string>{"Address already in use"});
    auto stream = std::make_shared<PayloadStream>();
    pt::Outcome ended;
    stream->onClose = ended.completion();
    EXPECT_FALSE(onA->sendStream(NetworkPacket(PacketType::screen), stream));
    EXPECT_EQ(ended.get(), "Address already in use");
    ::close(fd);
    for (int s : held) ::close(s);
    // Neither announcement went out.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(b->received.items().empty());
}

TEST_F(DevicePayloads, ScreenFramesTravelOverAStream) {
    pairUp();
    ASSERT_TRUE(onA && onB);
    auto stream = std::make_shared<PayloadStream>();
    std::promise<void> open;
    stream->onOpen = [&] { open.set_value(); };
    ASSERT_TRUE(
        onA->sendStream(NetworkPacket(PacketType::screen, {{"action", "started"}}), stream));
    ASSERT_TRUE(b->received.waitForCount(1));
    NetworkPacket announced = b->received.items()[0];
    EXPECT_EQ(announced.payloadSize, -1);

    std::mutex lock;
    std::vector<ScreenFrame> frames;
    ScreenFrameReader reader;
    pt::Outcome fetched;
    onB->receiveStream(
        announced,
        [&](std::span<const uint8_t> chunk) -> std::optional<ProtocolError> {
            std::lock_guard g(lock);
            try {
                for (auto& f : reader.feed(chunk)) frames.push_back(std::move(f));
            } catch (const ProtocolError& e) {
                return e;
            }
            return std::nullopt;
        },
        fetched.completion());
    ASSERT_EQ(open.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    std::vector<ScreenFrame> sent;
    std::mt19937 rng(4);
    for (int i = 0; i < 40; ++i) {
        ScreenFrame f;
        f.timeUs = i * 16'667;
        f.flags = i == 0 ? ScreenFrame::config : (i % 10 == 1 ? ScreenFrame::key : 0);
        f.data.resize(1 + rng() % 20'000);
        for (auto& byte : f.data) byte = static_cast<uint8_t>(rng());
        auto header = f.header();
        std::vector<uint8_t> bytes(header.begin(), header.end());
        bytes.insert(bytes.end(), f.data.begin(), f.data.end());
        // A live stream may drop a frame when the connection is busy; keep
        // only what was taken, and wait briefly so that most are.
        while (!stream->write(bytes)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sent.push_back(std::move(f));
    }
    // An over-long header ends the fetch with the reader's message.
    auto bad = ScreenFrame::header(ScreenFrame::maxSize + 1, 0, 0);
    while (!stream->write(bad)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(fetched.get(), "screen frame of 16777217 bytes");
    std::lock_guard g(lock);
    EXPECT_EQ(frames, sent);
}

// A certificate with a 512-bit key reads fine, but the TLS library refuses
// to build a context with it, so the device has no payload service.
std::shared_ptr<const DeviceCertificate> tooWeakForTls(const std::filesystem::path& folder) {
    auto key = (folder / "weak.key").string(), der = (folder / "weak.der").string();
    ChildProcess openssl({"openssl", "req", "-x509", "-newkey", "rsa:512", "-nodes", "-keyout", key,
                          "-outform", "DER", "-out", der, "-subj", std::string("/CN=") + kDeviceBId,
                          "-days", "2"});
    auto status = openssl.waitForExit();
    if (!status || *status != 0) return nullptr;
    std::string certificate = readFile(der);
    return std::make_shared<const DeviceCertificate>(
        std::vector<uint8_t>(certificate.begin(), certificate.end()), readFile(key));
}

class DevicePayloadsUnavailable : public InstancePair {};

TEST_F(DevicePayloadsUnavailable, EveryOperationSaysSoAndNothingIsTriedAgain) {
    auto weak = tooWeakForTls(folder.path());
    ASSERT_TRUE(weak);
    auto a = launchA();
    auto b = launchB([&](Instance& i) {
        i.deviceCertificate = weak;
        i.payloadPorts = pt::someRange();
    });
    // References, not a structured binding: the lambdas below capture onB.
    auto linked = pair(*a, *b);
    auto& onA = linked.first;
    auto& onB = linked.second;
    ASSERT_TRUE(onA && onB);
    pt::writeRandomFile(folder / "source", 10, 1);
    const NetworkPacket file("t", {}, 1, 10, JSONObject{{"port", 1740}});
    const NetworkPacket stream("t", {}, 1, -1, JSONObject{{"port", 1740}});
    auto errorOf = [](const std::function<void()>& operation) -> std::string {
        try {
            operation();
        } catch (const ProtocolError& e) {
            return e.description();
        }
        return "";
    };
    // The same answers the second time round: a failed service is not made again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(errorOf([&] { onB->receivePayload(file, -1, nullptr, [](auto) {}); }),
                  "payloads unavailable");
        EXPECT_EQ(errorOf([&] {
                      onB->receiveStream(
                          stream, [](auto) { return std::nullopt; }, [](auto) {});
                  }),
                  "payloads unavailable");
        int fd = pt::openRead(folder / "source");
        bool completed = false;
        EXPECT_FALSE(onB->sendWithPayload(NetworkPacket(PacketType::shareRequest), 10, fd, nullptr,
                                          [&](Result<void>) { completed = true; }));
        ::close(fd);
        auto live = std::make_shared<PayloadStream>();
        bool finished = false;
        live->onClose = [&](Result<void>) { finished = true; };
        EXPECT_FALSE(onB->sendStream(NetworkPacket(PacketType::screen), live));
        EXPECT_FALSE(completed);
        EXPECT_FALSE(finished);
    }
}

}  // namespace

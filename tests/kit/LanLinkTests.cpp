#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/error.hpp>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/link/InMemoryTrustStore.h"
#include "PontilKit/link/LanLink.h"
#include "tests/kit/DeviceTestSupport.h"
#include "tests/kit/IdentityTestSupport.h"
#include "tests/kit/LinkTestSupport.h"

namespace pontil {
namespace lan_link_tests {
namespace {

using namespace std::chrono_literals;
using LinkPtr = std::shared_ptr<DeviceLink>;

const std::string kA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
const std::string kPython = "python_peer_0123456789abcdef0123";
const std::string kLoopback = "127.0.0.1";

// Key generation is slow: one certificate per id and test program.
std::shared_ptr<const DeviceCertificate> certificateFor(const std::string& id) {
    static std::mutex m;
    static std::map<std::string, std::shared_ptr<const DeviceCertificate>> made;
    std::lock_guard g(m);
    auto& c = made[id];
    if (!c)
        c = std::make_shared<const DeviceCertificate>(DeviceCertificate::generate(
            id, std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000))));
    return c;
}

LanLinkOptions loopbackOptions() {
    LanLinkOptions o;
    o.udpPort = 0;        // any free port: tests never broadcast here
    o.tcpPorts = {0, 0};  // any free port, so tests run side by side
    return o;
}

// One device: its LanLink and what its owner sees. A custom `onLink` may
// replace the default of keeping every link.
struct Node {
    struct Packet {
        DeviceLink* link;
        NetworkPacket packet;
    };

    explicit Node(std::string id, LanLinkOptions options = loopbackOptions(),
                  std::shared_ptr<const DeviceCertificate> certificate = nullptr)
        : id(std::move(id)) {
        if (!certificate) certificate = certificateFor(this->id);
        this->certificate = certificate;
        lan = LanLink::create(
            [this] { return identity(); }, certificate, trust,
            [this](const std::string& peer) { return connected && connected(peer); },
            [this](LinkPtr link) { adopt(std::move(link)); }, options);
    }

    DeviceIdentity identity() const {
        DeviceIdentity i;
        i.deviceId = id;
        i.deviceName = "Node " + id.substr(0, 4);
        i.deviceType = DeviceType::laptop;
        i.protocolVersion = 8;
        i.incomingCapabilities = {"kdeconnect.ping", "kdeconnect.share.request"};
        i.outgoingCapabilities = {"kdeconnect.ping"};
        i.features = PhoneFeatures::of({PhoneFeature::media});
        return i;
    }

    // What a peer learns from this node's UDP announcement.
    DeviceIdentity announced() const {
        return DeviceIdentity::fromPacket(lan->ownIdentity().announcement());
    }

    void adopt(LinkPtr link) {
        std::weak_ptr<DeviceLink> weak = link;
        link->onPacket = [this, raw = link.get()](const NetworkPacket& p) {
            packets.put({raw, p});
        };
        link->onClosed = [this, weak] {
            if (auto l = weak.lock()) closed.put(l);
        };
        if (onLink) onLink(link);
        links.put(std::move(link));
    }

    std::string id;
    std::shared_ptr<const DeviceCertificate> certificate;
    std::shared_ptr<InMemoryTrustStore> trust = std::make_shared<InMemoryTrustStore>();
    std::function<bool(const std::string&)> connected;
    std::function<void(LinkPtr)> onLink;
    test::Mailbox<LinkPtr> links;
    test::Mailbox<LinkPtr> closed;
    test::Mailbox<Packet> packets;
    // Last, so it goes first: no callback runs once the members above are gone.
    std::shared_ptr<LanLink> lan;
};

NetworkPacket ping(const std::string& message) {
    return NetworkPacket("kdeconnect.ping", {{"message", JSONValue(message)}});
}

// A plain socket of the test's own.
struct RawSocket {
    explicit RawSocket(int type = SOCK_STREAM) : fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {}
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;
    ~RawSocket() {
        if (fd >= 0) ::close(fd);
    }
    bool bind(uint16_t port, const char* address = "0.0.0.0") {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &a.sin_addr);
        return ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    bool listen(int backlog = 8) { return ::listen(fd, backlog) == 0; }
    // The next connection a listening socket accepts, or nothing by the
    // deadline.
    std::unique_ptr<RawSocket> accept(std::chrono::milliseconds timeout = 30s) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(timeout.count())) <= 0) return nullptr;
        int accepted = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0) return nullptr;
        return std::unique_ptr<RawSocket>(new RawSocket(accepted, true));
    }
    uint16_t port() const {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }
    // Without waiting for the connection to complete.
    void startConnect(uint16_t port) {
        int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        connect(port);
    }
    bool connect(uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, kLoopback.c_str(), &a.sin_addr);
        return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    bool sendAll(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }
    bool sendTo(uint16_t port, const std::string& bytes) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, kLoopback.c_str(), &a.sin_addr);
        return ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a),
                        sizeof a) == ssize_t(bytes.size());
    }
    // The next bytes, "" at the end of the stream, nothing at the deadline.
    std::optional<std::string> receive(std::chrono::milliseconds timeout = 30s) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(timeout.count())) <= 0) return std::nullopt;
        char buf[65536];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return std::string();
        return std::string(buf, size_t(n));
    }
    int fd;

  private:
    explicit RawSocket(int accepted, bool) : fd(accepted) {}
};

TEST(LanLink, LinksCarryFullIdentityPinnedCertificateAndKey) {
    Node a(kA), b(kB);
    a.trust->trust(kB, b.certificate->certificateDER());  // paired before: the pin matches
    a.lan->start();
    b.lan->start();
    ASSERT_NO_THROW(test::connectOrThrow(*a.lan, b.announced(), kLoopback));
    ASSERT_TRUE(a.links.waitForCount(1));
    ASSERT_TRUE(b.links.waitForCount(1));
    LinkPtr ab = a.links.items()[0], ba = b.links.items()[0];

    DeviceIdentity expectedB = b.identity();
    expectedB.tcpPort = b.lan->tcpPort();
    EXPECT_EQ(ab->identity(), expectedB);  // the full identity sent inside TLS
    EXPECT_EQ(ab->certificateDER(), b.certificate->certificateDER());
    EXPECT_EQ(ab->publicKeyDER(), b.certificate->publicKeyDER());
    EXPECT_TRUE(ab->isOutgoing());
    EXPECT_EQ(ab->host(), kLoopback);
    EXPECT_TRUE(ab->isOpen());

    DeviceIdentity expectedA = a.identity();
    expectedA.tcpPort = a.lan->tcpPort();
    EXPECT_EQ(ba->identity(), expectedA);
    EXPECT_EQ(ba->certificateDER(), a.certificate->certificateDER());
    EXPECT_EQ(ba->publicKeyDER(), a.certificate->publicKeyDER());
    EXPECT_FALSE(ba->isOutgoing());
    EXPECT_EQ(ba->host(), kLoopback);

    ab->send(ping("to b"));
    ba->send(ping("to a"));
    ASSERT_TRUE(b.packets.waitForCount(1));
    ASSERT_TRUE(a.packets.waitForCount(1));
    EXPECT_EQ(b.packets.items()[0].packet.readString("message"), "to b");
    EXPECT_EQ(a.packets.items()[0].packet.readString("message"), "to a");

    ab->close("done here");
    ASSERT_TRUE(b.closed.waitForCount(1));
    ASSERT_TRUE(a.closed.waitForCount(1));
    EXPECT_EQ(ab->closeReason(), "done here");
    EXPECT_EQ(ba->closeReason(), "peer closed the connection");
    EXPECT_FALSE(ab->isOpen());
    EXPECT_FALSE(ba->isOpen());
}

TEST(LanLink, ManyPacketsArriveInOrder) {
    Node a(kA), b(kB);
    a.lan->start();
    b.lan->start();
    test::connectOrThrow(*a.lan, b.announced(), kLoopback);
    ASSERT_TRUE(a.links.waitForCount(1));
    ASSERT_TRUE(b.links.waitForCount(1));
    LinkPtr ab = a.links.items()[0];
    constexpr int kCount = 2000;
    // From two threads at once; each thread's packets keep their order.
    std::thread other([&] {
        for (int i = 0; i < kCount; ++i)
            ab->send(NetworkPacket("kdeconnect.ping", {{"t", JSONValue(1)}, {"n", JSONValue(i)}}));
    });
    for (int i = 0; i < kCount; ++i)
        ab->send(NetworkPacket("kdeconnect.ping", {{"t", JSONValue(0)}, {"n", JSONValue(i)}}));
    other.join();
    ASSERT_TRUE(b.packets.waitForCount(2 * kCount));
    int64_t next[2] = {0, 0};
    for (const auto& p : b.packets.items()) {
        auto t = *p.packet.readInt("t");
        EXPECT_EQ(p.packet.readInt("n"), next[t]++);
    }
}

// Lines go out in the order their sends returned, whichever thread sent
// them: the packet handler (the link's reader) sends one while it handles a
// question, another thread one while the handler waits. An answer sent
// before the other thread's send goes out first (a test or a view that
// waited for the question to be handled, say); a handler that waits until
// the other thread's send has returned sends after it.
TEST(LanLink, LinesGoOutInTheOrderTheirSendsReturned) {
    struct Case {
        const char* what;
        bool readerSendsFirst;
        std::vector<std::string> order;
    } cases[] = {
        {"the reader's answer, then another thread's", true, {"reader", "other"}},
        {"another thread's, then the reader's", false, {"other", "reader"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Node a(kA), b(kB);
        a.lan->start();
        b.lan->start();
        test::connectOrThrow(*a.lan, b.announced(), kLoopback);
        ASSERT_TRUE(a.links.waitForCount(1));
        ASSERT_TRUE(b.links.waitForCount(1));
        LinkPtr ab = a.links.items()[0], ba = b.links.items()[0];
        std::promise<void> handling, otherSent;
        auto other = otherSent.get_future();
        // Nothing has been read on this link yet.
        ba->onPacket = [&, raw = ba.get()](const NetworkPacket&) {
            if (c.readerSendsFirst) raw->send(ping("reader"));
            handling.set_value();
            // The handler is still running while the other thread sends.
            other.wait_for(30s);
            if (!c.readerSendsFirst) raw->send(ping("reader"));
        };
        ab->send(ping("question"));
        ASSERT_EQ(handling.get_future().wait_for(30s), std::future_status::ready);
        ba->send(ping("other"));
        otherSent.set_value();
        ASSERT_TRUE(a.packets.waitForCount(2));
        std::vector<std::string> order;
        for (const auto& p : a.packets.items()) order.push_back(*p.packet.readString("message"));
        EXPECT_EQ(order, c.order);
    }
}

TEST(LanLink, BusyPortMovesOnAndAFullyBusyRangeFailsStart) {
    RawSocket busy;
    ASSERT_TRUE(busy.bind(0) && busy.listen());
    uint16_t taken = busy.port();
    LanLinkOptions options = loopbackOptions();
    options.tcpPorts = {taken, uint16_t(taken + 20)};
    Node a(kA, options);
    a.lan->start();
    ASSERT_TRUE(a.lan->tcpPort());
    EXPECT_GT(*a.lan->tcpPort(), taken);
    EXPECT_LE(*a.lan->tcpPort(), taken + 20);
    EXPECT_EQ(a.lan->ownIdentity().tcpPort, a.lan->tcpPort());  // what broadcasts announce
    a.lan->stop();
    EXPECT_FALSE(a.lan->tcpPort());
    EXPECT_FALSE(a.lan->discoveryPort());

    // Two neighbouring ports, both held.
    std::unique_ptr<RawSocket> first, second;
    for (int attempt = 0; attempt < 50 && !second; ++attempt) {
        first = std::make_unique<RawSocket>();
        if (!first->bind(0) || !first->listen()) continue;
        second = std::make_unique<RawSocket>();
        if (!second->bind(uint16_t(first->port() + 1)) || !second->listen()) second.reset();
    }
    ASSERT_TRUE(second);
    options.tcpPorts = {first->port(), second->port()};
    Node full(kB, options);
    try {
        full.lan->start();
        FAIL() << "start succeeded";
    } catch (const ProtocolError& e) {
        EXPECT_EQ(e.description(), asio::error_code(asio::error::address_in_use).message());
    }
    EXPECT_FALSE(full.lan->tcpPort());
    EXPECT_FALSE(full.lan->discoveryPort());  // the UDP socket was not opened
}

TEST(LanLink, StopAndStartAgainKeepsOpenLinks) {
    Node a(kA), b(kB);
    a.lan->start();
    b.lan->start();
    test::connectOrThrow(*a.lan, b.announced(), kLoopback);
    ASSERT_TRUE(b.links.waitForCount(1));
    ASSERT_TRUE(a.links.waitForCount(1));
    b.lan->stop();
    EXPECT_FALSE(b.lan->tcpPort());
    a.links.items()[0]->send(ping("still here"));
    ASSERT_TRUE(b.packets.waitForCount(1));
    b.lan->start();
    EXPECT_TRUE(b.lan->tcpPort());
}

TEST(LanLink, AnnouncementsFromOurselvesOrConnectedDevicesAreIgnored) {
    Node a(kA), b(kB);
    a.lan->start();
    b.lan->start();
    EXPECT_FALSE(a.lan->handleAnnouncement(a.announced(), kLoopback));
    a.connected = [](const std::string& id) { return id == kB; };
    EXPECT_FALSE(a.lan->handleAnnouncement(b.announced(), kLoopback));
    a.connected = nullptr;
    // Version, type and capabilities do not matter.
    DeviceIdentity odd = b.announced();
    odd.protocolVersion = 1;
    odd.deviceType = DeviceType::tv;
    EXPECT_TRUE(a.lan->handleAnnouncement(odd, kLoopback));
    ASSERT_TRUE(a.links.waitForCount(1));
}

TEST(LanLink, DiscoveryDatagramStartsAConnect) {
    Node a(kA), b(kB);
    a.lan->start();
    b.lan->start();
    ASSERT_TRUE(b.lan->discoveryPort());
    RawSocket udp(SOCK_DGRAM);
    // Junk and foreign packets are dropped; the identity leads to a link.
    EXPECT_TRUE(udp.sendTo(*b.lan->discoveryPort(), "not json"));
    EXPECT_TRUE(udp.sendTo(*b.lan->discoveryPort(), ping("x").serialize()));
    EXPECT_TRUE(
        udp.sendTo(*b.lan->discoveryPort(), a.lan->ownIdentity().announcement().serialize()));
    ASSERT_TRUE(b.links.waitForCount(1));
    ASSERT_TRUE(a.links.waitForCount(1));
    EXPECT_TRUE(b.links.items()[0]->isOutgoing());
    EXPECT_EQ(b.links.items()[0]->identity().deviceId, kA);
}

TEST(LanLink, BroadcastAnnouncesThePortOnlyOnceStarted) {
    RawSocket receiver(SOCK_DGRAM);
    ASSERT_TRUE(receiver.bind(0, "127.0.0.1"));
    LanLinkOptions options = loopbackOptions();
    options.udpPort = receiver.port();
    Node a(kA, options);

    EXPECT_EQ(a.lan->broadcastIdentity(kLoopback), LanLink::BroadcastResult::sent);
    auto datagram = receiver.receive();
    ASSERT_TRUE(datagram && !datagram->empty());
    auto before = NetworkPacket::parse(*datagram);
    EXPECT_EQ(before.readString("deviceId"), kA);
    EXPECT_FALSE(before.member("tcpPort"));
    EXPECT_FALSE(before.member("features"));
    EXPECT_EQ(*before.member("incomingCapabilities"), JSONValue(JSONArray{}));
    // A peer that hears this cannot connect back.
    Node b(kB);
    auto attempt = test::startConnect(*b.lan, DeviceIdentity::fromPacket(before), kLoopback);
    try {
        attempt.get().value();
        FAIL() << "connected";
    } catch (const ProtocolError& e) {
        EXPECT_EQ(e.description(), "peer did not send tcpPort");
    }

    // The UDP port is held by the receiver: start still succeeds, without a
    // discovery socket.
    a.lan->start();
    EXPECT_FALSE(a.lan->discoveryPort());
    EXPECT_EQ(a.lan->broadcastIdentity(kLoopback), LanLink::BroadcastResult::sent);
    datagram = receiver.receive();
    ASSERT_TRUE(datagram);
    EXPECT_EQ(NetworkPacket::parse(*datagram).readInt("tcpPort"), *a.lan->tcpPort());

    EXPECT_EQ(a.lan->broadcastIdentity("10.0.0.300"), LanLink::BroadcastResult::failed);
}

TEST(LanLink, BroadcastTargets) {
    auto address = [](const char* text) {
        in_addr a{};
        ::inet_pton(AF_INET, text, &a);
        return a;
    };
    using I = LanLink::Interface;
    std::vector<I> interfaces = {
        I{IFF_UP | IFF_LOOPBACK, address("127.0.0.1"), address("255.0.0.0")},
        I{IFF_UP | IFF_BROADCAST, address("192.168.1.20"), address("255.255.255.0")},
        I{IFF_BROADCAST, address("10.1.0.5"), address("255.255.0.0")},           // down
        I{IFF_UP | IFF_POINTOPOINT, address("10.2.0.5"), address("255.0.0.0")},  // no broadcast
        I{IFF_UP | IFF_BROADCAST, address("192.168.1.30"), address("255.255.255.0")},  // same net
        I{IFF_UP | IFF_BROADCAST, address("172.16.5.9"), std::nullopt},
        I{IFF_UP | IFF_BROADCAST, address("172.20.3.9"), address("255.255.240.0")},
    };
    EXPECT_EQ(LanLink::broadcastAddresses(interfaces),
              (std::vector<std::string>{"255.255.255.255", "192.168.1.255", "172.20.15.255"}));
    EXPECT_EQ(LanLink::broadcastAddresses(std::vector<I>{}),
              std::vector<std::string>{"255.255.255.255"});
    EXPECT_EQ(LanLink::broadcastAddresses().front(), "255.255.255.255");
}

TEST(LanLink, ConnectFailuresReachTheCaller) {
    Node a(kA);
    DeviceIdentity peer;
    peer.deviceId = kB;
    peer.tcpPort = 1;
    EXPECT_THROW(test::connectOrThrow(*a.lan, peer, "not an address"), ProtocolError);
    RawSocket closedPort;
    ASSERT_TRUE(closedPort.bind(0));
    peer.tcpPort = closedPort.port();  // bound, not listening: refused
    try {
        test::connectOrThrow(*a.lan, peer, kLoopback);
        FAIL() << "connected";
    } catch (const ProtocolError& e) {
        EXPECT_EQ(e.description(), asio::error_code(asio::error::connection_refused).message());
    }
}

TEST(LanLink, PlainIdentityLineChecks) {
    Node a(kA);
    a.lan->start();
    auto peerLine = [](const std::string& id) {
        DeviceIdentity i;
        i.deviceId = id;
        i.protocolVersion = 8;
        return i.toPacket().serialize();
    };
    struct Case {
        const char* what;
        std::vector<std::string> sends;
        bool closed;  // otherwise the TLS client hello arrives
    } cases[] = {
        {"our own id", {peerLine(kA)}, true},
        {"not an identity", {"{\"type\":\"kdeconnect.ping\",\"body\":{}}\n"}, true},
        {"65,536 bytes without a line feed, then the line",
         {std::string(65536, ' '), peerLine(kB)},
         false},
        {"65,537 bytes without a line feed", {std::string(65537, ' ')}, true},
    };
    for (const auto& c : cases) {
        RawSocket s;
        ASSERT_TRUE(s.connect(*a.lan->tcpPort())) << c.what;
        for (const auto& bytes : c.sends) s.sendAll(bytes);
        auto reply = s.receive();
        ASSERT_TRUE(reply) << c.what;
        if (c.closed) {
            EXPECT_EQ(*reply, "") << c.what;
        } else {
            ASSERT_FALSE(reply->empty()) << c.what;
            EXPECT_EQ(uint8_t((*reply)[0]), 0x16) << c.what;  // a TLS handshake record
        }
    }
    EXPECT_EQ(a.links.items().size(), 0u);
}

// After the handshake the peer's certificate must name its device id and,
// once that id is paired, be exactly the stored one; the id check comes first.
TEST(LanLink, CertificateCheck) {
    using Bytes = std::vector<uint8_t>;
    const std::string peer = test::kDeviceBId;
    const Bytes own = test::certificateB()->certificateDER();
    const Bytes other = test::certificateA()->certificateDER();
    const std::string noMatch = "certificate does not match device id";
    const std::string changed = "certificate changed for a paired device";
    struct Case {
        const char* what;
        Bytes presented;
        std::optional<Bytes> stored;
        std::string error;  // empty: accepted
    } cases[] = {
        {"unpaired, naming its id", own, std::nullopt, ""},
        {"paired, the stored certificate", own, own, ""},
        {"naming another device", other, std::nullopt, noMatch},
        {"naming another device whose certificate is stored", other, other, noMatch},
        {"not a certificate", Bytes{0x30, 0x03, 1, 2, 3}, std::nullopt, noMatch},
        {"nothing presented", Bytes{}, std::nullopt, noMatch},
        {"paired, another certificate stored", own, other, changed},
        {"paired, a truncated copy stored", own, Bytes(own.begin(), own.end() - 1), changed},
        {"paired, an empty entry stored", own, Bytes{}, changed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Node node(test::kDeviceAId, loopbackOptions(), test::certificateA());
        if (c.stored) node.trust->trust(peer, *c.stored);
        std::string error;
        try {
            node.lan->checkCertificate(c.presented, peer);
        } catch (const ProtocolError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
    }
}

// What an owner files: one link per device, a second one settled with the
// tie-break as the application does.
struct Registry {
    std::mutex m;
    LinkPtr current;
    std::vector<LinkPtr> all;

    std::function<void(LinkPtr)> owner(const std::string& ownId) {
        return [this, ownId](LinkPtr link) {
            LinkPtr replaced;
            bool keepExisting = false;
            {
                std::lock_guard g(m);
                all.push_back(link);
                if (current && DeviceLink::keepsExisting(*current, *link, ownId)) {
                    keepExisting = true;
                } else {
                    replaced = std::exchange(current, link);
                }
            }
            if (keepExisting) link->close("both sides connected at once; kept the other link");
            if (replaced) replaced->close("replaced by a newer link");
        };
    }
    // What the owner answers LanLink's isConnected with.
    bool hasOpenLink() {
        std::lock_guard g(m);
        return current && current->isOpen();
    }
};

// Polls a condition that lives in several places at once; false at the
// deadline.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 30s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Both sides hear each other and connect at once; each owner keeps one link
// per device with the tie-break, and both keep the same connection.
TEST(LanLink, RaceTieBreakKeepsExactlyOneLink) {
    // Declared before the nodes, which may still hand over a late link while
    // they shut down.
    Registry ra, rb;
    Node a(kA), b(kB);
    a.onLink = ra.owner(kA);
    b.onLink = rb.owner(kB);
    a.lan->start();
    b.lan->start();
    auto fa = test::startConnect(*a.lan, b.announced(), kLoopback);
    auto fb = test::startConnect(*b.lan, a.announced(), kLoopback);
    fa.get().value();
    fb.get().value();

    // Settled: on each side the link opened by the larger id is the one
    // kept, it is open, and every other link that side got has closed; and
    // the losing connection has been filed somewhere, which on a loaded
    // machine can come well after the winner.
    auto settled = [](Registry& r, Node& node, bool keepOutgoing) {
        std::lock_guard g(r.m);
        return r.current && r.current->isOutgoing() == keepOutgoing && r.current->isOpen() &&
               node.closed.items().size() + 1 == r.all.size();
    };
    auto loserFiled = [&] {
        std::lock_guard ga(ra.m), gb(rb.m);
        return std::max(ra.all.size(), rb.all.size()) == 2;
    };
    ASSERT_TRUE(eventually(
        [&] { return loserFiled() && settled(ra, a, kA > kB) && settled(rb, b, kB > kA); }));

    std::vector<LinkPtr> allA, allB;
    LinkPtr keptA, keptB;
    {
        std::lock_guard ga(ra.m), gb(rb.m);
        allA = ra.all;
        allB = rb.all;
        keptA = ra.current;
        keptB = rb.current;
    }
    // The losing connection became a link on at least one side, which
    // closed it.
    EXPECT_EQ(std::max(allA.size(), allB.size()), 2u);
    for (auto* all : {&allA, &allB}) {
        int open = 0;
        for (auto& l : *all) open += l->isOpen();
        EXPECT_EQ(open, 1);
    }
    keptA->send(ping("over the kept link"));
    ASSERT_TRUE(b.packets.waitForCount(1));
    EXPECT_EQ(b.packets.items()[0].link, keptB.get());
}

// Each device hears the other's announcement twice, as it does when a
// broadcast and a directed datagram of one round both arrive. A second
// connect to the same device while the first is being set up would give one
// side two links it opened itself, which the two sides may file in different
// orders and so close each other's keeper. Every round must end with one open
// link on each side, and the same connection on both.
TEST(LanLink, AnnouncementsHeardTwiceLeaveOneLinkOnBothSides) {
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Registry ra, rb;
        Node a(kA), b(kB);
        a.onLink = ra.owner(kA);
        b.onLink = rb.owner(kB);
        a.connected = [&ra](const std::string&) { return ra.hasOpenLink(); };
        b.connected = [&rb](const std::string&) { return rb.hasOpenLink(); };
        a.lan->start();
        b.lan->start();
        b.lan->handleAnnouncement(a.announced(), kLoopback);
        a.lan->handleAnnouncement(b.announced(), kLoopback);
        b.lan->handleAnnouncement(a.announced(), kLoopback);
        a.lan->handleAnnouncement(b.announced(), kLoopback);

        // Settled: each side keeps the link opened by the larger id (which
        // no later link replaces), and every other link it got has closed.
        auto settled = [](Registry& r, Node& node, bool keepOutgoing) {
            std::lock_guard g(r.m);
            return r.current && r.current->isOutgoing() == keepOutgoing && r.current->isOpen() &&
                   node.closed.items().size() + 1 == r.all.size();
        };
        ASSERT_TRUE(eventually([&] { return settled(ra, a, kA > kB) && settled(rb, b, kB > kA); }));
        LinkPtr keptA, keptB;
        {
            std::lock_guard ga(ra.m), gb(rb.m);
            keptA = ra.current;
            keptB = rb.current;
            // Never two links opened by the same side.
            for (auto* all : {&ra.all, &rb.all}) {
                EXPECT_LE(std::count_if(all->begin(), all->end(),
                                        [](const LinkPtr& l) { return l->isOutgoing(); }),
                          1);
                EXPECT_LE(std::count_if(all->begin(), all->end(),
                                        [](const LinkPtr& l) { return !l->isOutgoing(); }),
                          1);
            }
        }
        // The kept links are the two ends of one connection.
        keptA->send(ping("from a"));
        keptB->send(ping("from b"));
        auto arrivedOn = [](const LinkPtr& link) {
            return [raw = link.get()](const std::vector<Node::Packet>& packets) {
                return std::any_of(packets.begin(), packets.end(),
                                   [raw](const Node::Packet& p) { return p.link == raw; });
            };
        };
        ASSERT_TRUE(b.packets.waitUntil(arrivedOn(keptB)));
        ASSERT_TRUE(a.packets.waitUntil(arrivedOn(keptA)));
        EXPECT_TRUE(keptA->isOpen());
        EXPECT_TRUE(keptB->isOpen());
    }
}

// The owner asks twice to connect to one device, as a user's "connect"
// pressed twice does. The second connect joins the one being set up, so one
// side never opens two connections, which the two sides could file in
// different orders and so close each other's keeper.
TEST(LanLink, TwoConnectsToOneDeviceLeaveOneLinkOnBothSides) {
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Registry ra, rb;
        Node a(kA), b(kB);
        a.onLink = ra.owner(kA);
        b.onLink = rb.owner(kB);
        a.lan->start();
        b.lan->start();
        auto first = test::startConnect(*a.lan, b.announced(), kLoopback);
        auto second = test::startConnect(*a.lan, b.announced(), kLoopback);
        ASSERT_TRUE(first.get().has_value());
        ASSERT_TRUE(second.get().has_value());

        auto settled = [](Registry& r, Node& node) {
            std::lock_guard g(r.m);
            return r.current && r.current->isOpen() &&
                   node.closed.items().size() + 1 == r.all.size();
        };
        // Settled also means both sides got as many links, so a late second
        // one could not replace a keeper after the check.
        auto sameCount = [&] {
            std::lock_guard ga(ra.m), gb(rb.m);
            return ra.all.size() == rb.all.size();
        };
        ASSERT_TRUE(eventually([&] { return settled(ra, a) && settled(rb, b) && sameCount(); }));
        LinkPtr keptA, keptB;
        {
            std::lock_guard ga(ra.m), gb(rb.m);
            keptA = ra.current;
            keptB = rb.current;
        }
        keptA->send(ping("from a"));
        keptB->send(ping("from b"));
        ASSERT_TRUE(b.packets.waitForCount(1));
        ASSERT_TRUE(a.packets.waitForCount(1));
        // The kept links are the two ends of one connection.
        EXPECT_EQ(b.packets.items()[0].link, keptB.get());
        EXPECT_EQ(a.packets.items()[0].link, keptA.get());
        EXPECT_TRUE(keptA->isOpen());
        EXPECT_TRUE(keptB->isOpen());
    }
}

// A connect asked for just after an earlier one's link opened joins it while
// that link is open, since the far side may still be filing it; once the link
// has closed, the next connect opens a connection of its own. A connect's
// outcome comes once its TCP connection stands, so the kernel's table tells
// at once whether it opened one.
TEST(LanLink, AConnectJustAfterALinkOpenedJoinsItUntilTheLinkCloses) {
    Node a(kA), b(kB);
    a.lan->start();
    b.lan->start();
    const uint16_t port = b.lan->tcpPort().value();
    ASSERT_TRUE(test::startConnect(*a.lan, b.announced(), kLoopback).get().has_value());
    ASSERT_TRUE(a.links.waitForCount(1));
    ASSERT_TRUE(b.links.waitForCount(1));
    ASSERT_TRUE(test::startConnect(*a.lan, b.announced(), kLoopback).get().has_value());
    EXPECT_EQ(test::establishedOn(port), 2) << "both ends of one connection";

    a.links.items()[0]->close("closed by the test");
    ASSERT_TRUE(a.closed.waitForCount(1));
    ASSERT_TRUE(b.closed.waitForCount(1));
    ASSERT_TRUE(test::startConnect(*a.lan, b.announced(), kLoopback).get().has_value());
    EXPECT_EQ(test::establishedOn(port), 2) << "both ends of the new connection";
    ASSERT_TRUE(a.links.waitForCount(2));
    ASSERT_TRUE(b.links.waitForCount(2));
    a.links.items()[1]->send(ping("over the new link"));
    ASSERT_TRUE(b.packets.waitForCount(1));
    EXPECT_EQ(b.packets.items()[0].link, b.links.items()[1].get());
}

// A connect asked for while one to the same device is under way opens no
// connection of its own and hears that connect's outcome, success or
// failure; once that connect has ended, the next one starts afresh.
TEST(LanLink, ASecondConnectJoinsTheOneUnderWay) {
    Node a(kA);
    DeviceIdentity peer;
    peer.deviceId = kB;

    RawSocket closedPort;
    ASSERT_TRUE(closedPort.bind(0, "127.0.0.1"));
    peer.tcpPort = closedPort.port();  // bound, not listening: refused
    auto refused = test::startConnect(*a.lan, peer, kLoopback);
    auto joinedRefused = test::startConnect(*a.lan, peer, kLoopback);
    const std::string refusal = asio::error_code(asio::error::connection_refused).message();
    auto errorOf = [](std::future<Result<void>>& outcome) {
        auto result = outcome.get();
        return result ? std::string("connected") : result.error().description();
    };
    EXPECT_EQ(errorOf(refused), refusal);
    EXPECT_EQ(errorOf(joinedRefused), refusal);

    RawSocket target;
    ASSERT_TRUE(target.bind(0, "127.0.0.1") && target.listen());
    peer.tcpPort = target.port();
    auto first = test::startConnect(*a.lan, peer, kLoopback);
    auto second = test::startConnect(*a.lan, peer, kLoopback);
    auto accepted = target.accept();
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(first.get().has_value());
    EXPECT_TRUE(second.get().has_value());
    EXPECT_FALSE(target.accept(500ms)) << "the second connect opened a connection of its own";

    // The peer hangs up before TLS: the set-up fails, and the connect ends.
    accepted.reset();
    EXPECT_TRUE(eventually([&] {
        EXPECT_TRUE(test::startConnect(*a.lan, peer, kLoopback).get().has_value());
        return target.accept(100ms) != nullptr;
    }));
}

// Descriptors this process holds.
size_t openDescriptors() {
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd");
         it != std::filesystem::directory_iterator(); ++it)
        ++n;
    return n;
}

// Anyone may send announcements. One device announced over and over gets one
// connect, and it goes to the datagram's sender: the target listens on
// 127.0.0.2 only, which no datagram names.
TEST(LanLink, AnnouncementFloodForOneDeviceMakesOneConnect) {
    RawSocket target, sentinel;
    ASSERT_TRUE(target.bind(0, "127.0.0.2") && target.listen());
    ASSERT_TRUE(sentinel.bind(0, "127.0.0.2") && sentinel.listen());
    LanLinkOptions options = loopbackOptions();
    options.announcements.backoff = 60s;  // longer than any stall of a loaded machine
    Node b(kB, options), a(kA);
    b.lan->start();
    ASSERT_TRUE(b.lan->discoveryPort());
    RawSocket udp(SOCK_DGRAM);
    ASSERT_TRUE(udp.bind(0, "127.0.0.2"));
    auto announcement = [&a](const std::string& id, uint16_t port) {
        DeviceIdentity i = a.identity();
        i.deviceId = id;
        i.tcpPort = port;
        return i.announcement().serialize();
    };

    const std::string line = announcement(kA, target.port());
    ASSERT_TRUE(udp.sendTo(*b.lan->discoveryPort(), line));
    auto first = target.accept();
    ASSERT_TRUE(first);
    first.reset();  // refused at once: the connect has ended, its back-off runs
    for (int i = 0; i < 500; ++i) udp.sendTo(*b.lan->discoveryPort(), line);
    // Datagrams are handled in order: once the sentinel's connect arrives,
    // every datagram of the flood has been handled (or dropped by a full
    // receive buffer, as the sentinel may be too).
    std::unique_ptr<RawSocket> sentinelConnect;
    for (int i = 0; i < 300 && !sentinelConnect; ++i) {
        udp.sendTo(*b.lan->discoveryPort(), announcement(kPython, sentinel.port()));
        sentinelConnect = sentinel.accept(100ms);
    }
    ASSERT_TRUE(sentinelConnect);
    EXPECT_FALSE(target.accept(500ms));
}

// Stalled connections from two addresses fill the pending total; a peer
// from a third address still links, in the place of the oldest stalled
// connection of the address holding the most.
TEST(LanLink, AFullPendingTotalStillLetsAnotherAddressLink) {
    LanLinkOptions options = loopbackOptions();
    options.maxPendingPerAddress = 6;
    options.maxPendingTotal = 8;
    options.setupTimeout = 120s;  // nothing stalled leaves on its own here
    Node a(kA, options), b(kB);
    a.lan->start();
    b.lan->start();
    const uint16_t port = a.lan->tcpPort().value_or(0);
    std::vector<std::unique_ptr<RawSocket>> stalled;
    for (auto [address, count] : {std::pair{"127.0.0.2", 5}, std::pair{"127.0.0.3", 3}}) {
        for (int i = 0; i < count; ++i) {
            stalled.push_back(std::make_unique<RawSocket>());
            ASSERT_TRUE(stalled.back()->bind(0, address));
            ASSERT_TRUE(stalled.back()->connect(port));
        }
    }
    // Accepted in the order they connected: the eight take the whole total
    // before the peer (from 127.0.0.1) comes.
    ASSERT_NO_THROW(test::connectOrThrow(*b.lan, a.announced(), kLoopback));
    ASSERT_TRUE(a.links.waitForCount(1));
    ASSERT_TRUE(b.links.waitForCount(1));
    EXPECT_EQ(stalled[0]->receive(), std::string());  // closed
    for (size_t i = 1; i < stalled.size(); ++i)
        EXPECT_EQ(stalled[i]->receive(50ms), std::nullopt) << i;  // still waiting
}

// Announcements under ever new ids: the connects under way stay under the cap
// (so do the descriptors they hold), and all end by the connect time-out.
TEST(LanLink, AnnouncementFloodOfManyDevicesStaysUnderTheCap) {
    // A listener with a full accept queue: connects to it hang.
    RawSocket full, filler, spare;
    ASSERT_TRUE(full.bind(0, "127.0.0.1") && full.listen(0));
    filler.startConnect(full.port());
    spare.startConnect(full.port());
    constexpr size_t kCap = 8;
    LanLinkOptions options = loopbackOptions();
    options.connectTimeout = 1s;
    options.announcements.maxInFlight = kCap;
    options.announcements.refillInterval = 0ms;  // the cap alone
    Node b(kB, options), a(kA);
    b.lan->start();
    DeviceIdentity flooder = a.identity();
    flooder.tcpPort = full.port();
    auto withId = [&flooder](int n) {
        char id[40];
        std::snprintf(id, sizeof id, "flood_%026d", n);
        flooder.deviceId = id;
        return flooder;
    };

    const size_t baseline = openDescriptors();
    size_t started = 0, peak = baseline;
    for (int n = 0; n < 2000; ++n) {
        started += b.lan->handleAnnouncement(withId(n), kLoopback);
        if (n % 20 == 0) peak = std::max(peak, openDescriptors());
    }
    EXPECT_GE(started, kCap);
    EXPECT_LE(peak, baseline + kCap);
    // The queue stays full: only the time-out ends them.
    EXPECT_TRUE(eventually([&] { return openDescriptors() == baseline; }))
        << openDescriptors() << " descriptors, " << baseline << " before";
    // A refused announcement leaves no back-off: the next connect starts
    // once the attempts have been counted out (just after their sockets
    // closed).
    EXPECT_TRUE(eventually([&] { return b.lan->handleAnnouncement(withId(2000), kLoopback); }));
}

// The other side of the link is an independent TLS implementation.
class PythonPeer : public ::testing::Test {
  protected:
    void SetUp() override {
        a.lan->start();
        test::writeFile(tmp / "a.der", a.certificate->certificateDER());
    }

    std::unique_ptr<test::ChildProcess> run(const std::string& mode,
                                            std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         test::scriptPath("tls_peer.py"),
                                         "--mode",
                                         mode,
                                         "--id",
                                         kPython,
                                         "--pin",
                                         (tmp / "a.der").string()};
        if (mode == "connect") {
            argv.push_back("--port");
            argv.push_back(std::to_string(*a.lan->tcpPort()));
        }
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto child = std::make_unique<test::ChildProcess>(argv);
        auto cert = event(*child, "certificate");
        if (cert) {
            peerDER = hexBytes(cert->asObject()->at("der").asString());
            peerSPKI = hexBytes(cert->asObject()->at("spki").asString());
        }
        return child;
    }

    static std::vector<uint8_t> hexBytes(const std::string* hex) {
        std::vector<uint8_t> out;
        for (size_t i = 0; hex && i + 1 < hex->size(); i += 2)
            out.push_back(uint8_t(std::stoi(hex->substr(i, 2), nullptr, 16)));
        return out;
    }

    // The next event of that kind, as JSON.
    std::optional<JSONValue> event(test::ChildProcess& child, const std::string& kind) {
        auto line = child.waitForLine([&](const std::string& l) {
            auto v = JSONValue::decode(l);
            return v && v->asObject() && v->asObject()->count("event") &&
                   *v->asObject()->at("event").asString() == kind;
        });
        if (!line) return std::nullopt;
        return JSONValue::decode(*line);
    }

    std::shared_ptr<DeviceLink> onlyLink() {
        EXPECT_TRUE(a.links.waitForCount(1));
        auto items = a.links.items();
        return items.empty() ? nullptr : items[0];
    }

    void expectPeerLink(const LinkPtr& link, bool outgoing) {
        ASSERT_TRUE(link);
        EXPECT_EQ(link->identity().deviceId, kPython);
        EXPECT_EQ(link->identity().deviceName, "Python Peer");
        EXPECT_EQ(link->identity().deviceType, DeviceType::phone);
        EXPECT_EQ(link->identity().features, PhoneFeatures::of({PhoneFeature::media}));
        EXPECT_EQ(link->identity().outgoingCapabilities,
                  (PacketTypeSet{"kdeconnect.battery", "kdeconnect.ping"}));
        EXPECT_EQ(link->certificateDER(), peerDER);
        EXPECT_EQ(link->publicKeyDER(), peerSPKI);
        EXPECT_EQ(link->isOutgoing(), outgoing);
        EXPECT_EQ(link->host(), kLoopback);
    }

    Node a{kA};
    test::TempFolder tmp;
    std::vector<uint8_t> peerDER, peerSPKI;
};

TEST_F(PythonPeer, AcceptedWhenItConnects) {
    auto peer = run("connect", {"--then", "ping"});
    auto link = onlyLink();
    expectPeerLink(link, false);
    ASSERT_TRUE(a.packets.waitForCount(1));
    EXPECT_EQ(a.packets.items()[0].packet.readString("message"), "from python");

    // Our identity came first inside TLS, with our port.
    auto first = event(*peer, "line");
    ASSERT_TRUE(first) << peer->transcript();
    const JSONObject& packet = *first->asObject()->at("packet").asObject();
    EXPECT_EQ(*packet.at("type").asString(), "kdeconnect.identity");
    EXPECT_EQ(*packet.at("body").asObject()->at("deviceId").asString(), kA);
    EXPECT_EQ(packet.at("body").asObject()->at("tcpPort").intValue(), *a.lan->tcpPort());

    link->send(ping("to python"));
    auto second = event(*peer, "line");
    ASSERT_TRUE(second) << peer->transcript();
    EXPECT_EQ(second->asObject()->at("packet").asObject()->at("body"),
              JSONValue(JSONObject{{"message", JSONValue("to python")}}));
    link->close("test over");
    EXPECT_TRUE(event(*peer, "closed")) << peer->transcript();
    EXPECT_TRUE(a.closed.waitForCount(1));
}

TEST_F(PythonPeer, AcceptedWhenWeConnect) {
    auto peer = run("accept", {"--then", "ping"});
    auto listening = event(*peer, "listening");
    ASSERT_TRUE(listening) << peer->transcript();
    DeviceIdentity announced;
    announced.deviceId = kPython;
    announced.protocolVersion = 8;
    announced.tcpPort = uint16_t(*listening->asObject()->at("port").intValue());
    test::connectOrThrow(*a.lan, announced, kLoopback);

    auto plain = event(*peer, "plain");
    ASSERT_TRUE(plain) << peer->transcript();
    const JSONObject& body = *plain->asObject()->at("packet").asObject()->at("body").asObject();
    EXPECT_EQ(*body.at("deviceId").asString(), kA);
    EXPECT_EQ(body.at("tcpPort").intValue(), *a.lan->tcpPort());

    auto link = onlyLink();
    expectPeerLink(link, true);
    ASSERT_TRUE(a.packets.waitForCount(1));
    link->send(ping("to python"));
    EXPECT_TRUE(event(*peer, "line"));  // our identity inside TLS
    EXPECT_TRUE(event(*peer, "line"));  // the ping
    link->close("test over");
    EXPECT_TRUE(event(*peer, "closed")) << peer->transcript();
}

TEST_F(PythonPeer, RejectedWhenItsCertificateNamesAnotherDevice) {
    for (std::string mode : {"connect", "accept"}) {
        auto peer = run(mode, {"--cn", kB});
        if (mode == "accept") {
            auto listening = event(*peer, "listening");
            ASSERT_TRUE(listening) << peer->transcript();
            DeviceIdentity announced;
            announced.deviceId = kPython;
            announced.protocolVersion = 8;
            announced.tcpPort = uint16_t(*listening->asObject()->at("port").intValue());
            test::connectOrThrow(*a.lan, announced, kLoopback);
        }
        EXPECT_TRUE(event(*peer, "closed")) << mode << "\n" << peer->transcript();
    }
    EXPECT_EQ(a.links.items().size(), 0u);
}

TEST_F(PythonPeer, RejectedWhenATrustedIdChangedItsCertificate) {
    a.trust->trust(kPython, certificateFor(kB)->certificateDER());
    auto peer = run("connect", {"--then", "ping"});
    EXPECT_TRUE(event(*peer, "closed")) << peer->transcript();
    EXPECT_EQ(a.links.items().size(), 0u);
}

TEST_F(PythonPeer, VersionSevenOpensWithThePlainIdentity) {
    auto peer = run("connect", {"--version", "7", "--then", "ping"});
    auto link = onlyLink();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->identity().protocolVersion, 7);
    ASSERT_TRUE(a.packets.waitForCount(1));  // its first packet, right after the handshake
    link->send(ping("no identity first"));
    auto first = event(*peer, "line");
    ASSERT_TRUE(first) << peer->transcript();
    EXPECT_EQ(*first->asObject()->at("packet").asObject()->at("type").asString(),
              "kdeconnect.ping");
}

TEST_F(PythonPeer, IdentityInsideTlsMustKeepTheId) {
    // Garbage before the identity is skipped; a different id closes.
    auto good = run("connect", {"--then", "garbage", "--then", "ping"});
    auto link = onlyLink();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->identity().deviceId, kPython);
    link->close("next");

    auto bad = run("connect", {"--tls-identity-id", "another_device_0123456789abcdef"});
    EXPECT_TRUE(event(*bad, "closed")) << bad->transcript();
    EXPECT_EQ(a.links.items().size(), 1u);
}

TEST_F(PythonPeer, EmptyAndUnreadableLinesAreDropped) {
    auto peer = run("connect", {"--then", "junk", "--then", "ping"});
    auto link = onlyLink();
    ASSERT_TRUE(a.packets.waitForCount(1));
    EXPECT_EQ(a.packets.items()[0].packet.type, "kdeconnect.ping");
    EXPECT_TRUE(link->isOpen());
    EXPECT_FALSE(link->closeReason());
}

TEST_F(PythonPeer, OverLongLineClosesTheLink) {
    auto peer = run("connect", {"--then", "long-line"});
    auto link = onlyLink();
    ASSERT_TRUE(link);
    ASSERT_TRUE(a.closed.waitForCount(1, 120s));
    EXPECT_EQ(link->closeReason(), "read failed: line too long");
    EXPECT_FALSE(link->isOpen());
}

}  // namespace
}  // namespace lan_link_tests
}  // namespace pontil

// Peers on the local network that open connections and never finish the
// set-up, or send more than an identity needs, against a real LanLink, with
// a legitimate peer alongside that must still link.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "PontilKit/link/InMemoryTrustStore.h"
#include "PontilKit/link/LanLink.h"
#include "tests/kit/IdentityTestSupport.h"
#include "tests/kit/LinkTestSupport.h"
#include "tests/support/Sanitized.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;
using LinkPtr = std::shared_ptr<DeviceLink>;

const std::string kOwn = "hostile_tests_0123456789abcdef01";
const std::string kLegit = "legit_peer_0123456789abcdef01234";
const std::string kStalling = "stalling_peer_0123456789abcdef01";
constexpr auto kBound = 2s;  // the injected set-up time-out

// Under the sanitizers freed memory stays resident (ASan's quarantine), and
// UBSan's vptr check opens a pipe for every check, so it reports every
// virtual call as invalid once the process is out of descriptors.
constexpr bool kSanitized = PONTIL_TEST_SANITIZED;

std::unique_ptr<test::ChildProcess> hostilePeer(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/python3", test::scriptPath("hostile_peer.py")});
    return std::make_unique<test::ChildProcess>(args);
}

// The next JSON event of the script whose "event" is one of `kinds`.
std::optional<JSONObject> event(test::ChildProcess& child, const std::vector<std::string>& kinds,
                                std::chrono::milliseconds timeout = 120s) {
    std::optional<JSONObject> found;
    child.waitForLine(
        [&](const std::string& line) {
            auto v = JSONValue::decode(line);
            if (!v || !v->asObject() || !v->asObject()->count("event")) return false;
            const std::string* kind = v->asObject()->at("event").asString();
            if (!kind || std::find(kinds.begin(), kinds.end(), *kind) == kinds.end()) return false;
            found = *v->asObject();
            return true;
        },
        timeout);
    return found;
}

std::string kindOf(const JSONObject& e) {
    return *e.at("event").asString();
}

// utime + stime of a process, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field && i <= 15; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

// The process's peak resident memory so far (VmHWM), so that memory held
// only for a moment counts too.
long peakRssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The LanLink under attack in a process of its own (descriptor limit, RSS).
struct Target {
    explicit Target(std::vector<std::string> extra) {
        std::vector<std::string> argv = {PONTIL_HOSTILE_TARGET, "--setup-ms",
                                         std::to_string(kBound.count() * 1000)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        child = std::make_unique<test::ChildProcess>(argv);
        auto started = child->waitForLine(
            [](const std::string& l) { return l.rfind("STARTED tcp=", 0) == 0; });
        if (started) port = std::stoi(started->substr(12));
    }
    bool saw(const std::string& prefix, std::chrono::milliseconds timeout = 120s) {
        return bool(child->waitForLine(
            [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, timeout));
    }
    std::unique_ptr<test::ChildProcess> child;
    int port = 0;
};

// The same in this process, for what needs the links themselves.
struct Node {
    Node() {
        LanLinkOptions options;
        options.udpPort = 0;
        options.tcpPorts = {0, 0};
        options.setupTimeout = kBound;
        static auto certificate =
            std::make_shared<const DeviceCertificate>(DeviceCertificate::generate(
                kOwn, std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000))));
        lan = LanLink::create(
            [] {
                DeviceIdentity i;
                i.deviceId = kOwn;
                i.deviceName = "Own";
                i.protocolVersion = protocolVersion;
                return i;
            },
            certificate, std::make_shared<InMemoryTrustStore>(),
            [](const std::string&) { return false; },
            [this](LinkPtr link) {
                link->onPacket = [this](const NetworkPacket& p) { packets.put(p.type); };
                links.put(std::move(link));
            },
            options);
        lan->start();
    }
    test::Mailbox<LinkPtr> links;
    test::Mailbox<std::string> packets;
    std::shared_ptr<LanLink> lan;  // last: goes first
};

TEST(HostilePeer, IdleConnectionsAtTheDescriptorLimitNeitherStarveNorSpin) {
    struct Case {
        const char* name;
        std::vector<std::string> caps;
        bool runsOut;  // of descriptors, while the first idle connections wait for the bound
    };
    // With the default caps the idle connections mostly close at once; with
    // caps above the descriptor limit the process really runs out of
    // descriptors and the accept loop must wait instead of spinning.
    const Case cases[] = {
        {"default caps", {}, false},
        {"caps above the limit", {"--per-address", "100000", "--total", "100000"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.runsOut && kSanitized) {
            std::printf("[ skipped  ] %s: not under the sanitizers\n", c.name);
            continue;
        }
        std::vector<std::string> args = {"--nofile", "1024"};
        args.insert(args.end(), c.caps.begin(), c.caps.end());
        Target target(args);
        ASSERT_GT(target.port, 0) << target.child->transcript();
        const pid_t pid = target.child->pid();
        struct Sample {
            std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
            double cpu;
        };
        std::map<std::string, Sample> samples;
        samples["start"] = {.cpu = cpuSeconds(pid)};

        auto peer = hostilePeer({"idle", "--port", std::to_string(target.port), "--count", "1100",
                                 "--legit-id", kLegit, "--deadline", "120"});
        std::map<std::string, JSONObject> seen;
        while (!seen.count("idle-closed") || !(seen.count("pinged") || seen.count("refused"))) {
            auto e = event(
                *peer, {"opened", "first-closed", "linked", "pinged", "refused", "idle-closed"});
            if (!e) break;
            seen[kindOf(*e)] = *e;
            samples[kindOf(*e)] = {.cpu = cpuSeconds(pid)};
        }
        samples["end"] = {.cpu = cpuSeconds(pid)};
        ASSERT_TRUE(seen.count("idle-closed")) << peer->transcript();
        EXPECT_EQ(seen["idle-closed"].at("closed").intValue(), 1100) << peer->transcript();
        EXPECT_TRUE(seen.count("pinged")) << peer->transcript();
        EXPECT_TRUE(target.saw("LINK " + kLegit)) << target.child->transcript();
        EXPECT_TRUE(target.saw("PACKET " + kLegit + " kdeconnect.ping"))
            << target.child->transcript();

        // Out of descriptors, nothing can happen until the first idle
        // connections reach the bound: that stretch alone shows a spin.
        const Sample& from = c.runsOut ? samples["opened"] : samples["start"];
        const Sample& to = c.runsOut ? samples["first-closed"] : samples["end"];
        const double wall = std::chrono::duration<double>(to.at - from.at).count();
        const double cpu = to.cpu - from.cpu;
        EXPECT_LT(cpu / wall, 0.5) << cpu << " s of CPU in " << wall << " s";
        std::printf("[ figures  ] %s: last idle closed after %.2f s; CPU %.2f s in %.2f s\n",
                    c.name, seen["idle-closed"].at("seconds").doubleValue().value_or(-1), cpu,
                    wall);
    }
}

TEST(HostilePeer, StalledSetUpsCloseWithinTheBoundWhileALegitimateLinkStays) {
    Node node;
    const std::string port = std::to_string(*node.lan->tcpPort());
    auto legit = hostilePeer(
        {"legit", "--port", port, "--id", kLegit, "--hold", std::to_string(kBound.count() + 1)});

    struct Stall {
        std::string at;
        bool outgoing;
        std::unique_ptr<test::ChildProcess> peer;
    };
    std::vector<Stall> stalls;
    for (std::string at : {"partial", "plain", "identity"})
        stalls.push_back({at, false, hostilePeer({"stall", "--port", port, "--at", at})});
    for (std::string at : {"plain", "hello", "identity"})
        stalls.push_back({at, true, hostilePeer({"stall-outgoing", "--at", at})});
    for (auto& s : stalls) {
        if (!s.outgoing) continue;
        auto listening = event(*s.peer, {"listening"});
        ASSERT_TRUE(listening) << s.peer->transcript();
        DeviceIdentity announced;
        announced.deviceId = kStalling;
        announced.protocolVersion = protocolVersion;
        announced.tcpPort = uint16_t(*listening->at("port").intValue());
        test::connectOrThrow(*node.lan, announced, "127.0.0.1");
    }
    for (auto& s : stalls) {
        SCOPED_TRACE((s.outgoing ? "outgoing, stopped after " : "incoming, stopped after ") + s.at);
        auto e = event(*s.peer, {"closed", "still-open"});
        ASSERT_TRUE(e) << s.peer->transcript();
        EXPECT_EQ(kindOf(*e), "closed") << s.peer->transcript();
        // Closed by the bound, not refused for something else at once; the
        // peer counts from the moment the LanLink has the connection, as the
        // bound does.
        EXPECT_GE(e->at("seconds").doubleValue().value_or(0), 1.0) << s.peer->transcript();
    }

    // The legitimate link outlived the bound and still carries packets.
    ASSERT_TRUE(event(*legit, {"pinged"})) << legit->transcript();
    ASSERT_TRUE(node.packets.waitForCount(1, 60s));
    EXPECT_EQ(node.packets.items()[0], "kdeconnect.ping");
    ASSERT_EQ(node.links.items().size(), 1u);
    EXPECT_EQ(node.links.items()[0]->identity().deviceId, kLegit);
    EXPECT_TRUE(node.links.items()[0]->isOpen());
}

TEST(HostilePeer, HugeIdentityInsideTlsIsRefusedAtTheLineCap) {
    Target target({});
    ASSERT_GT(target.port, 0) << target.child->transcript();
    const std::string port = std::to_string(target.port);
    // Two honest links first, one per loop thread, so that TLS and the
    // allocator have settled before the baseline.
    for (int i = 0; i < 2; ++i) {
        auto legit = hostilePeer({"legit", "--port", port, "--id", kLegit});
        ASSERT_TRUE(event(*legit, {"pinged"})) << legit->transcript();
        ASSERT_TRUE(target.saw("PACKET " + kLegit)) << target.child->transcript();
        legit.reset();
        ASSERT_TRUE(target.saw("CLOSED " + kLegit)) << target.child->transcript();
    }
    const long before = peakRssKiB(target.child->pid());

    // Two at once, each held open by its peer until the LanLink closes it.
    std::vector<std::unique_ptr<test::ChildProcess>> floods;
    for (int i = 0; i < 2; ++i)
        floods.push_back(hostilePeer({"long-identity", "--port", port, "--id", kStalling}));
    for (auto& flood : floods) {
        auto e = event(*flood, {"closed", "sent-all"});
        ASSERT_TRUE(e) << flood->transcript();
        if (kindOf(*e) == "sent-all") {
            // Everything fitted in the socket buffers; the close came after.
            EXPECT_TRUE(e->at("closed") == JSONValue(true)) << flood->transcript();
        } else {
            EXPECT_LT(e->at("sent").intValue().value_or(0), 16 << 20) << flood->transcript();
        }
    }
    const long after = peakRssKiB(target.child->pid());
    if (!kSanitized) {
        EXPECT_LT(after - before, 1024) << before << " KiB before, " << after << " KiB after";
    }
    std::printf("[ figures  ] peak RSS %ld KiB before, %ld KiB after two 16 MiB identity lines\n",
                before, after);
    EXPECT_EQ(target.child->transcript().find("LINK " + kStalling), std::string::npos);
}

TEST(HostilePeer, CapabilityFloodKeepsOnlyTheCap) {
    Node node;
    auto legit = hostilePeer({"legit", "--port", std::to_string(*node.lan->tcpPort()), "--id",
                              kLegit, "--capabilities", "10000"});
    ASSERT_TRUE(node.links.waitForCount(1, 60s)) << legit->transcript();
    const DeviceIdentity& identity = node.links.items()[0]->identity();
    EXPECT_EQ(identity.incomingCapabilities.size(), DeviceIdentity::maxCapabilities);
    EXPECT_EQ(identity.outgoingCapabilities, (PacketTypeSet{"kdeconnect.ping"}));
}

}  // namespace
}  // namespace pontil

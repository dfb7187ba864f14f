#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <set>

#include "tests/kit/IdentityTestSupport.h"
#include "tests/kit/LinkTestSupport.h"

namespace pontil {
namespace {

// Two network namespaces joined by a veth pair, named uniquely for this run
// and removed afterwards. Broadcasts sent inside never reach a real network.
class NamespacePair {
  public:
    NamespacePair() {
        std::random_device rd;
        char tag[16];
        std::snprintf(tag, sizeof tag, "pl%05d%03x", int(::getpid() % 100000), rd() % 4096);
        prefix_ = tag;  // 10 characters: interface names stay within 15
        a = prefix_ + "a";
        b = prefix_ + "b";
        std::string va = prefix_ + "va", vb = prefix_ + "vb";
        const std::vector<std::string> steps = {
            "ip netns add " + a,
            "ip netns add " + b,
            "ip link add " + va + " type veth peer name " + vb,
            "ip link set " + va + " netns " + a,
            "ip link set " + vb + " netns " + b,
            "ip -n " + a + " addr add 10.77.0.1/24 dev " + va,
            "ip -n " + b + " addr add 10.77.0.2/24 dev " + vb,
            "ip -n " + a + " link set lo up",
            "ip -n " + b + " link set lo up",
            "ip -n " + a + " link set " + va + " up",
            "ip -n " + b + " link set " + vb + " up",
            // The limited broadcast address needs a route of its own.
            "ip -n " + a + " route add 255.255.255.255 dev " + va,
            "ip -n " + b + " route add 255.255.255.255 dev " + vb,
        };
        for (const auto& step : steps) {
            auto r = test::runCommand(step);
            if (r.status != 0) {
                error_ = step + ": " + r.output;
                return;
            }
        }
    }
    ~NamespacePair() {
        // Deleting a namespace deletes the veth end inside it, and so the pair.
        test::runCommand("ip netns del " + a);
        test::runCommand("ip netns del " + b);
    }
    const std::string& error() const { return error_; }

    std::string a, b;

  private:
    std::string prefix_;
    std::string error_;
};

// Two processes, each running one LanLink in its own namespace, find each
// other by UDP broadcast alone, link up, and exchange a packet.
TEST(LanLinkDiscovery, TwoProcessesFindEachOtherByBroadcast) {
    NamespacePair namespaces;
    if (!namespaces.error().empty())
        GTEST_SKIP() << "cannot create network namespaces (root and iproute2 needed): "
                     << namespaces.error();
    const std::string idA = "namespace_peer_a_0123456789abcdef";
    const std::string idB = "namespace_peer_b_0123456789abcdef";
    test::ChildProcess a({"ip", "netns", "exec", namespaces.a, PONTIL_LAN_LINK_PEER, "--id", idA});
    test::ChildProcess b({"ip", "netns", "exec", namespaces.b, PONTIL_LAN_LINK_PEER, "--id", idB});

    auto starts = [](const std::string& l) { return l.rfind("STARTED", 0) == 0; };
    auto startA = a.waitForLine(starts), startB = b.waitForLine(starts);
    ASSERT_TRUE(startA) << a.transcript();
    ASSERT_TRUE(startB) << b.transcript();
    // The protocol's own ports, free inside each namespace.
    EXPECT_EQ(*startA, "STARTED tcp=1716 udp=1716");
    EXPECT_EQ(*startB, "STARTED tcp=1716 udp=1716");

    auto pingFrom = [](const std::string& peer) {
        return [peer](const std::string& l) { return l == "GOT_PING " + peer; };
    };
    EXPECT_TRUE(a.waitForLine(pingFrom(idB))) << a.transcript();
    EXPECT_TRUE(b.waitForLine(pingFrom(idA))) << b.transcript();

    // Every link either side got names the other, at its namespace address.
    auto expectLinks = [](const std::string& transcript, const std::string& peer,
                          const std::string& host) {
        EXPECT_NE(transcript.find("BROADCAST sent"), std::string::npos) << transcript;
        size_t links = 0;
        for (size_t at = transcript.find("LINK "); at != std::string::npos;
             at = transcript.find("LINK ", at + 1)) {
            std::string line = transcript.substr(at, transcript.find('\n', at) - at);
            EXPECT_NE(line.find("LINK " + peer + " "), std::string::npos) << line;
            EXPECT_NE(line.find("host=" + host), std::string::npos) << line;
            ++links;
        }
        EXPECT_GE(links, 1u) << transcript;
    };
    expectLinks(a.transcript(), idB, "10.77.0.2");
    expectLinks(b.transcript(), idA, "10.77.0.1");
}

}  // namespace
}  // namespace pontil

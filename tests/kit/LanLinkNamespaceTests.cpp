#include <gtest/gtest.h>
#include <unistd.h>

#include <iterator>
#include <set>
#include <sstream>
#include <vector>

#include "tests/kit/IdentityTestSupport.h"
#include "tests/kit/LinkTestSupport.h"
#include "tests/support/Needs.h"
#include "tests/support/NetworkNamespaces.h"

namespace pontil {
namespace {

// Two processes, each running one LanLink in its own namespace, find each
// other by UDP broadcast alone, link up, and exchange a packet.
TEST(LanLinkDiscovery, TwoProcessesFindEachOtherByBroadcast) {
    test::NetworkNamespaces namespaces;
    if (!namespaces.error().empty())
        PONTIL_SKIP() << "cannot create network namespaces (root and iproute2 needed): "
                      << namespaces.error();
    const std::string idA = "namespace_peer_a_0123456789abcdef";
    const std::string idB = "namespace_peer_b_0123456789abcdef";
    test::ChildProcess a(
        {"ip", "netns", "exec", namespaces.name(0), PONTIL_LAN_LINK_PEER, "--id", idA});
    test::ChildProcess b(
        {"ip", "netns", "exec", namespaces.name(1), PONTIL_LAN_LINK_PEER, "--id", idB});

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
    // The first broadcast's result is reported when its send returns, which
    // on a loaded machine can come after the link the other side's made.
    for (auto* peer : {&a, &b})
        if (peer->transcript().find("BROADCAST ") == std::string::npos)
            peer->waitForLine([](const std::string& l) { return l.rfind("BROADCAST ", 0) == 0; });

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

// Two devices on one computer: each hears the other's broadcasts (local
// copies, like its own), while its own come back to nobody: the kernel drops
// them at its discovery socket, so an idle program does not wake for them.
TEST(LanLinkDiscovery, OwnBroadcastsAreDroppedAndAnotherProgramsOnTheSameComputerArrive) {
    test::NetworkNamespaces namespaces;
    if (!namespaces.error().empty())
        PONTIL_SKIP() << "cannot create network namespaces (root and iproute2 needed): "
                      << namespaces.error();
    const std::string idA = "same_host_peer_a_0123456789abcdef";
    const std::string idB = "same_host_peer_b_0123456789abcdef";
    test::ChildProcess a(
        {"ip", "netns", "exec", namespaces.name(0), PONTIL_LAN_LINK_PEER, "--id", idA});
    auto starts = [](const std::string& l) { return l.rfind("STARTED", 0) == 0; };
    ASSERT_TRUE(a.waitForLine(starts)) << a.transcript();
    test::ChildProcess b(
        {"ip", "netns", "exec", namespaces.name(0), PONTIL_LAN_LINK_PEER, "--id", idB});
    auto startB = b.waitForLine(starts);
    ASSERT_TRUE(startB) << b.transcript();
    // Both listen on the protocol's discovery port; B's links take the next.
    EXPECT_EQ(*startB, "STARTED tcp=1717 udp=1716");

    auto pingFrom = [](const std::string& peer) {
        return [peer](const std::string& l) { return l == "GOT_PING " + peer; };
    };
    EXPECT_TRUE(a.waitForLine(pingFrom(idB))) << a.transcript();
    EXPECT_TRUE(b.waitForLine(pingFrom(idA))) << b.transcript();

    // The kernel's count of datagrams each discovery socket did not read:
    // at least the local copies of its own program's first broadcast.
    test::ChildProcess table({"ip", "netns", "exec", namespaces.name(0), "cat", "/proc/net/udp"});
    ASSERT_TRUE(table.waitForExit());
    std::istringstream lines(table.transcript());
    std::string line;
    std::vector<unsigned long> drops;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> field{std::istream_iterator<std::string>(fields), {}};
        if (field.size() < 13 || field[1] != "00000000:06B4") continue;
        drops.push_back(std::stoul(field.back()));
    }
    ASSERT_EQ(drops.size(), 2u) << table.transcript();
    for (unsigned long dropped : drops) EXPECT_GE(dropped, 1u) << table.transcript();
}

}  // namespace
}  // namespace pontil

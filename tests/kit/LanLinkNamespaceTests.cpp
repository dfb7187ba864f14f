#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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

// The kernel's count of datagrams that the discovery socket of process
// `pid` (bound to the protocol's port, in the process's namespace) did not
// take; nothing when the process holds no such socket.
std::optional<unsigned long> discoveryDrops(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::set<std::string> sockets;  // inode numbers
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", error)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (target.rfind("socket:[", 0) == 0) sockets.insert(target.substr(8, target.size() - 9));
    }
    // sl local rem st queues timer retransmits uid timeout inode refs pointer drops
    std::ifstream table(proc + "/net/udp");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::vector<std::string> field{std::istream_iterator<std::string>(fields), {}};
        if (field.size() < 13 || field[1] != "00000000:06B4" || !sockets.count(field[9])) continue;
        return std::stoul(field.back());
    }
    return std::nullopt;
}

// Two devices on one computer, one announcing itself and one only listening:
// the listener hears the announcer's broadcasts (local copies, like the
// announcer's own) and connects to it, while the announcer's own copies come
// back to nobody: the kernel drops them at its discovery socket, so an idle
// program does not wake for them. As only the announcer sends, what its
// socket dropped was its own, and the listener's must have dropped nothing.
TEST(LanLinkDiscovery, OwnBroadcastsAreDroppedAndAnotherProgramsOnTheSameComputerArrive) {
    test::NetworkNamespaces namespaces;
    if (!namespaces.error().empty())
        PONTIL_SKIP() << "cannot create network namespaces (root and iproute2 needed): "
                      << namespaces.error();
    const std::string idA = "same_host_peer_a_0123456789abcdef";
    const std::string idB = "same_host_peer_b_0123456789abcdef";
    test::ChildProcess announcer(
        {"ip", "netns", "exec", namespaces.name(0), PONTIL_LAN_LINK_PEER, "--id", idA});
    auto starts = [](const std::string& l) { return l.rfind("STARTED", 0) == 0; };
    ASSERT_TRUE(announcer.waitForLine(starts)) << announcer.transcript();
    test::ChildProcess listener({"ip", "netns", "exec", namespaces.name(0), PONTIL_LAN_LINK_PEER,
                                 "--id", idB, "--listen-only"});
    auto startB = listener.waitForLine(starts);
    ASSERT_TRUE(startB) << listener.transcript();
    // Both listen on the protocol's discovery port; B's links take the next.
    EXPECT_EQ(*startB, "STARTED tcp=1717 udp=1716");

    // The announcer hears nobody, so the one link is the listener's connect.
    auto linkTo = [](const std::string& peer, const char* outgoing) {
        return [=](const std::string& l) {
            return l.rfind("LINK " + peer + " outgoing=" + outgoing + " ", 0) == 0;
        };
    };
    EXPECT_TRUE(listener.waitForLine(linkTo(idA, "1"))) << listener.transcript();
    EXPECT_TRUE(announcer.waitForLine(linkTo(idB, "0"))) << announcer.transcript();
    auto pingFrom = [](const std::string& peer) {
        return [peer](const std::string& l) { return l == "GOT_PING " + peer; };
    };
    EXPECT_TRUE(announcer.waitForLine(pingFrom(idB))) << announcer.transcript();
    EXPECT_TRUE(listener.waitForLine(pingFrom(idA))) << listener.transcript();

    // `ip netns exec` runs the peer in its own process.
    auto ownDrops = discoveryDrops(announcer.pid());
    auto listenerDrops = discoveryDrops(listener.pid());
    ASSERT_TRUE(ownDrops && listenerDrops) << "no discovery socket found";
    EXPECT_GE(*ownDrops, 1u);
    EXPECT_EQ(*listenerDrops, 0u);
}

}  // namespace
}  // namespace pontil

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "PontilKit/base/LoopbackOwner.h"
#include "tests/support/Needs.h"
#include "tests/support/OtherUserListener.h"

namespace pontil {
namespace {

// A socket of this process on a loopback or wildcard address, port 0.
class OwnSocket {
  public:
    explicit OwnSocket(in_addr_t address, bool listening = true) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(address);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        if (listening) {
            EXPECT_EQ(::listen(fd_, 4), 0);
        }
        socklen_t size = sizeof at;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size);
        port_ = ntohs(at.sin_port);
    }
    ~OwnSocket() { ::close(fd_); }
    uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

TEST(LoopbackOwner, OurOwnListenerOnLoopbackOrWildcard) {
    for (in_addr_t address : {INADDR_LOOPBACK, INADDR_ANY}) {
        OwnSocket listener(address);
        EXPECT_EQ(loopbackListenerUid(listener.port()), ::geteuid()) << address;
        EXPECT_TRUE(loopbackListenerIsOurs(listener.port())) << address;
    }
}

TEST(LoopbackOwner, DualStackListenerCatchesLoopbackToo) {
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) PONTIL_SKIP() << "no IPv6 sockets in this network namespace";
    int dual = 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &dual, sizeof dual);
    sockaddr_in6 at{};
    at.sin6_family = AF_INET6;
    at.sin6_addr = in6addr_any;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t size = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    EXPECT_TRUE(loopbackListenerIsOurs(ntohs(at.sin6_port)));
    ::close(fd);
}

TEST(LoopbackOwner, NoListenerIsNobodys) {
    // Bound but not listening: the port is held, nobody listens on it.
    OwnSocket bound(INADDR_LOOPBACK, false);
    EXPECT_EQ(loopbackListenerUid(bound.port()), std::nullopt);
    EXPECT_FALSE(loopbackListenerIsOurs(bound.port()));
    EXPECT_EQ(loopbackListenerUid(0), std::nullopt);
}

TEST(LoopbackOwner, AnotherUsersListenerIsNotOurs) {
    test::OtherUserListener other;
    if (!other.ready()) PONTIL_SKIP() << other.why();
    EXPECT_EQ(loopbackListenerUid(other.port()), test::OtherUserListener::kUid);
    EXPECT_FALSE(loopbackListenerIsOurs(other.port()));
}

// A client connected to 127.0.0.1:port, or -1.
int connectedTo(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(LoopbackOwner, ThePeerOfAConnectionIsOwnedByWhoeverOpenedItsOtherEnd) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t size = sizeof at;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size);
    int client = connectedTo(ntohs(at.sin_port));
    ASSERT_GE(client, 0);
    int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    // Both ends are ours, each seen from the other.
    EXPECT_EQ(loopbackPeerUid(accepted), ::geteuid());
    EXPECT_EQ(loopbackPeerUid(client), ::geteuid());
    EXPECT_FALSE(loopbackPeerIsAnotherUsers(accepted));
    // A listening socket has no peer; neither has a closed descriptor.
    EXPECT_EQ(loopbackPeerUid(listener), std::nullopt);
    EXPECT_FALSE(loopbackPeerIsAnotherUsers(listener));
    ::close(client);
    ::close(accepted);
    ::close(listener);

    test::OtherUserListener other;
    if (!other.ready()) PONTIL_SKIP() << other.why();
    int toOther = connectedTo(other.port());
    ASSERT_GE(toOther, 0);
    EXPECT_EQ(loopbackPeerUid(toOther), test::OtherUserListener::kUid);
    EXPECT_TRUE(loopbackPeerIsAnotherUsers(toOther));
    ::close(toOther);
}

// A connection of this process over loopback: a listener, a client
// connected to it, and the listener's accepted end.
struct Connection {
    struct End {
        int family;
        const char* address;
    };
    Connection(End listening, End client, const char* clientDevice = nullptr) {
        listener = ::socket(listening.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int dual = 0;
        if (listening.family == AF_INET6)
            ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &dual, sizeof dual);
        sockaddr_storage at = address(listening, 0);
        socklen_t size = sizeof at;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&at), size) != 0 ||
            ::listen(listener, 4) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            return;
        uint16_t port = ntohs(reinterpret_cast<sockaddr_in&>(at).sin_port);  // same place in both
        this->client = ::socket(client.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (clientDevice && ::setsockopt(this->client, SOL_SOCKET, SO_BINDTODEVICE, clientDevice,
                                         socklen_t(std::strlen(clientDevice))) != 0)
            return;
        sockaddr_storage to = address(client, port);
        if (::connect(this->client, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return;
        accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ~Connection() {
        for (int fd : {accepted, client, listener})
            if (fd >= 0) ::close(fd);
    }
    static sockaddr_storage address(End end, uint16_t port) {
        sockaddr_storage out{};
        if (end.family == AF_INET) {
            auto& v4 = reinterpret_cast<sockaddr_in&>(out);
            v4.sin_family = AF_INET;
            v4.sin_port = htons(port);
            ::inet_pton(AF_INET, end.address, &v4.sin_addr);
        } else {
            auto& v6 = reinterpret_cast<sockaddr_in6&>(out);
            v6.sin6_family = AF_INET6;
            v6.sin6_port = htons(port);
            ::inet_pton(AF_INET6, end.address, &v6.sin6_addr);
        }
        return out;
    }
    int listener = -1;
    int client = -1;
    int accepted = -1;
};

struct PeerCase {
    const char* name;
    Connection::End listening;
    Connection::End client;
    const char* clientDevice;
};

void expectBothEndsOurs(const PeerCase& c) {
    SCOPED_TRACE(c.name);
    Connection connection(c.listening, c.client, c.clientDevice);
    ASSERT_GE(connection.accepted, 0) << std::strerror(errno);
    EXPECT_EQ(loopbackPeerUid(connection.accepted), ::geteuid());
    EXPECT_EQ(loopbackPeerUid(connection.client), ::geteuid());
    EXPECT_FALSE(loopbackPeerIsAnotherUsers(connection.accepted));
}

TEST(LoopbackOwner, ThePeerIsFoundHoweverTheConnectionWasMade) {
    const PeerCase cases[] = {
        {"IPv4", {AF_INET, "127.0.0.1"}, {AF_INET, "127.0.0.1"}, nullptr},
        {"IPv4, elsewhere in 127/8", {AF_INET, "127.0.0.9"}, {AF_INET, "127.0.0.9"}, nullptr},
        // A client held to the loopback interface is on it all the same.
        {"IPv4 client bound to lo", {AF_INET, "127.0.0.1"}, {AF_INET, "127.0.0.1"}, "lo"},
    };
    for (const auto& c : cases) expectBothEndsOurs(c);
}

// A dual-stack listener's accepted end holds IPv4 mapped into IPv6.
TEST(LoopbackOwner, ThePeerIsFoundOverIpv4MappedIntoIpv6) {
    int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) PONTIL_SKIP() << "no IPv6 sockets in this network namespace";
    ::close(probe);
    const PeerCase cases[] = {
        {"IPv4 to a dual-stack listener", {AF_INET6, "::"}, {AF_INET, "127.0.0.1"}, nullptr},
        {"IPv4 mapped on both ends", {AF_INET6, "::"}, {AF_INET6, "::ffff:127.0.0.1"}, nullptr},
    };
    for (const auto& c : cases) expectBothEndsOurs(c);
}

TEST(LoopbackOwner, ThePeerIsFoundOverIpv6) {
    int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto at = Connection::address({AF_INET6, "::1"}, 0);
    bool loopback = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    if (probe >= 0) ::close(probe);
    if (!loopback) PONTIL_SKIP() << "no IPv6 loopback (::1) in this network namespace";
    const PeerCase cases[] = {
        {"IPv6", {AF_INET6, "::1"}, {AF_INET6, "::1"}, nullptr},
        {"IPv6 client bound to lo", {AF_INET6, "::1"}, {AF_INET6, "::1"}, "lo"},
    };
    for (const auto& c : cases) expectBothEndsOurs(c);
}

TEST(LoopbackOwner, AnOtherEndThatIsGoneHasNoOwner) {
    Connection connection({AF_INET, "127.0.0.1"}, {AF_INET, "127.0.0.1"});
    ASSERT_GE(connection.accepted, 0);
    // Closed with a reset: the other end is no socket any more.
    linger now{1, 0};
    ::setsockopt(connection.client, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(std::exchange(connection.client, -1));
    EXPECT_EQ(loopbackPeerUid(connection.accepted), std::nullopt);
    EXPECT_FALSE(loopbackPeerIsAnotherUsers(connection.accepted));
}

}  // namespace
}  // namespace pontil

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

}  // namespace
}  // namespace pontil

// The tests' own X server (tests/support/X11Session.h) against a neighbour
// that ends as it starts: an Xvfb that closes its abstract socket, then
// removes its socket file. Clients in a network namespace of their own (the
// programs under test) reach a display only through that file. And against
// its own clients: one that arrives as the last one leaves is served.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/Needs.h"
#include "tests/support/X11Session.h"

namespace pontil {
namespace {

// Whether the abstract socket "@/tmp/.X11-unix/X<number>" is listening.
bool abstractSocketOpen(const std::string& number) {
    std::ifstream table("/proc/net/unix");
    const std::string name = "@/tmp/.X11-unix/X" + number;
    for (std::string line; std::getline(table, line);)
        if (line.size() >= name.size() &&
            line.compare(line.size() - name.size(), name.size(), name) == 0)
            return true;
    return false;
}

// A connection to the display's socket file that has not yet asked for
// anything; -1 when it cannot be made.
int connectTo(const std::string& number) {
    const std::string path = "/tmp/.X11-unix/X" + number;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the display's socket file takes a connection.
bool socketFileAnswers(const std::string& number) {
    const int fd = connectTo(number);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

// Sends the connection set-up (little-endian, protocol 11.0, no
// authorization) and returns the first byte of the server's answer: 1 for
// success; -1 when the server closed the connection or said nothing in 60 s.
int setUp(int fd) {
    const unsigned char request[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (::send(fd, request, sizeof request, MSG_NOSIGNAL) != ssize_t(sizeof request)) return -1;
    pollfd readable{fd, POLLIN, 0};
    unsigned char status = 0;
    if (::poll(&readable, 1, 60000) != 1 || ::recv(fd, &status, 1, 0) != 1) return -1;
    return status;
}

// The first child of `pid` ("/proc/PID/task/PID/children").
pid_t firstChild(pid_t pid) {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                           "/children");
    pid_t child = -1;
    children >> child;
    return child;
}

TEST(XvfbDisplay, KeepsItsSocketFileWhenANeighbourEndsAsItStarts) {
    for (const char* tool : {"Xvfb", "strace"})
        if (!test::installed(tool)) PONTIL_SKIP() << tool << " is not installed";
    // The neighbour takes the lowest free number, as a bare -displayfd
    // does, and its clean-up is slowed by two seconds, as a loaded machine
    // may slow it.
    test::ChildProcess neighbour({"strace", "-f", "-qq", "-o", "/dev/null", "-e",
                                  "inject=unlink:delay_enter=2000000", "Xvfb", "-displayfd", "1",
                                  "-nolisten", "tcp", "-screen", "0", "320x240x24"});
    const auto ready = neighbour.waitForLine([](const std::string& line) {
        return !line.empty() && line.find_first_not_of("0123456789") == std::string::npos;
    });
    ASSERT_TRUE(ready) << neighbour.transcript();
    const pid_t server = firstChild(neighbour.pid());
    ASSERT_GT(server, 0);
    ::kill(server, SIGTERM);
    // Its number is free again (the abstract socket closed) while its
    // socket file's removal is still to come.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (abstractSocketOpen(*ready) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(abstractSocketOpen(*ready));

    test::XvfbDisplay display("320x240x24");
    ASSERT_TRUE(display.started()) << display.transcript();
    const std::string number = display.name().substr(1);
    // The neighbour has ended, its clean-up done.
    EXPECT_TRUE(neighbour.waitForExit(std::chrono::seconds(60)).has_value());
    EXPECT_TRUE(socketFileAnswers(number)) << "display :" << number << ", neighbour :" << *ready;
}

// The server resets when its last client leaves and drops every connection
// that has not finished its set-up by then. A program under test starting
// while a test's xdotool leaves lost its display that way ("could not
// connect to display") on a loaded machine; here the late client is held
// between its connection and its set-up, so the timing is certain.
TEST(XvfbDisplay, AClientArrivingAsTheLastOneLeavesIsServed) {
    if (!test::installed("Xvfb")) PONTIL_SKIP() << "Xvfb is not installed";
    test::XvfbDisplay display("320x240x24");
    ASSERT_TRUE(display.started()) << display.transcript();
    const std::string number = display.name().substr(1);

    const int late = connectTo(number);
    ASSERT_GE(late, 0);
    // The one client that finishes its set-up, then leaves; the server has
    // taken the late connection by then, as it takes them in turn.
    const int leaving = connectTo(number);
    ASSERT_GE(leaving, 0);
    ASSERT_EQ(setUp(leaving), 1);
    ::close(leaving);
    // A client served after that one's leaving was handled, and kept, so
    // nothing resets during the late one's set-up.
    const int next = connectTo(number);
    ASSERT_GE(next, 0);
    EXPECT_EQ(setUp(next), 1);

    EXPECT_EQ(setUp(late), 1) << "the server dropped the connection: " << display.transcript();
    ::close(late);
    ::close(next);
}

}  // namespace
}  // namespace pontil

// The test helper that starts peers and tools: whatever a child starts in
// turn (a shell pipeline, a server under `ip netns exec`) must not outlive
// it, or a benchmark or test that gives up leaves servers running.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/kit/LinkTestSupport.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;

// A process's stat line, or nothing when it ended after the listing: the
// read then fails with ESRCH, which a file stream turns into an exception.
std::string statOf(const std::filesystem::path& process) {
    int fd = ::open((process / "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char line[4096];
    ssize_t n = ::read(fd, line, sizeof line);
    ::close(fd);
    return n > 0 ? std::string(line, size_t(n)) : std::string();
}

// Live (not yet dead or zombie) processes of process group `group`.
int liveMembersOf(pid_t group) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string text = statOf(entry.path());
        auto close = text.rfind(')');
        if (close == std::string::npos || close + 4 >= text.size()) continue;
        // After the name: state, parent, group.
        char state = text[close + 2];
        long parent = 0, pgrp = 0;
        if (std::sscanf(text.c_str() + close + 3, "%ld %ld", &parent, &pgrp) != 2) continue;
        if (pgrp == group && state != 'Z' && state != 'X') ++count;
    }
    return count;
}

TEST(ChildProcessGroup, EndsEveryProcessItsChildStarted) {
    pid_t group = -1;
    {
        test::ChildProcess child({"sh", "-c", "sleep 300 | wc -c"});
        ASSERT_GT(child.pid(), 0);
        group = child.pid();
        // The pipeline's two processes and the shell, once both have started.
        for (auto until = std::chrono::steady_clock::now() + 30s;
             liveMembersOf(group) < 3 && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(liveMembersOf(group), 3);
    }
    for (auto until = std::chrono::steady_clock::now() + 30s;
         liveMembersOf(group) > 0 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(liveMembersOf(group), 0);
}

// A peer killed at the end of a test never removes its scratch (a Python
// peer's key files, a browser's lock folder): what it made in its temporary
// folder goes with the child, also when it runs as another user, as some
// tests run theirs.
TEST(ChildProcessTemporary, WhatAKilledChildMadeThereGoesWithIt) {
    const std::string script =
        "d=$(mktemp -d) && touch \"$d/peer.key\" && echo \"$d\" && exec sleep 300";
    const struct Case {
        const char* who;
        std::vector<std::string> argv;
    } cases[] = {
        {"this user", {"sh", "-c", script}},
        {"another user",
         {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c", script}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        if (c.argv[0] == "setpriv" && (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0))
            continue;  // only root can run a child as another user
        std::filesystem::path made;
        {
            test::ChildProcess child(c.argv);
            auto line = child.readLine();
            ASSERT_TRUE(line && !line->empty()) << child.transcript();
            made = *line;
            ASSERT_TRUE(std::filesystem::exists(made / "peer.key")) << made;
        }
        std::error_code ignored;
        EXPECT_FALSE(std::filesystem::exists(made, ignored)) << made;
        std::filesystem::remove_all(made, ignored);
    }
}

}  // namespace
}  // namespace pontil

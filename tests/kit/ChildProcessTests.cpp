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

}  // namespace
}  // namespace pontil

// The test helper that starts peers and tools: whatever a child starts in
// turn (a shell pipeline, a server under `ip netns exec`) must not outlive
// it, or a benchmark or test that gives up leaves servers running.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/kit/LinkTestSupport.h"

namespace pontil {
namespace {

using namespace std::chrono_literals;

// Live (not yet dead or zombie) processes of process group `group`.
int liveMembersOf(pid_t group) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(in)), {});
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

#pragma once
// Starting helper programs from tests with an argument list (no shell) and
// their standard streams sent where the test wants them.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TestFiles.h"

extern "C" char** environ;

namespace pontil::test {

// A started program's own temporary folder ($TMPDIR), removed with the
// object once the program is gone. A peer killed at the end of a test never
// cleans up its scratch (a Python peer's key files, a browser's lock
// folder); here that goes with the folder instead of piling up in /tmp.
// Open to every user with the sticky bit, as /tmp is, since some tests run
// their program as another user.
class ProgramTemporary {
  public:
    ProgramTemporary() {
        std::filesystem::permissions(
            folder_.path(), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    }

    // The test's own environment with this folder as $TMPDIR.
    std::vector<std::string> environment() const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("TMPDIR=", 0) != 0) env.emplace_back(*e);
        env.push_back("TMPDIR=" + folder_.path().string());
        return env;
    }

  private:
    TempFolder folder_;
};

// Where a started program's streams go. Its input is always /dev/null.
struct SpawnStreams {
    // Standard output: this file (created, emptied unless `appendOutput`),
    // or the descriptor `outputFd` when that is set.
    std::string output = "/dev/null";
    bool appendOutput = false;
    int outputFd = -1;
    // Standard error: this file (created, emptied), or with the output.
    std::string errors = "/dev/null";
    bool errorsWithOutput = false;
};

// Starts `argv` with `env` as its whole environment (the test's own when
// null); its pid, or -1 when it could not be started.
inline pid_t spawnProgram(const std::vector<std::string>& argv, const SpawnStreams& streams = {},
                          const std::vector<std::string>* env = nullptr) {
    std::vector<char*> args, vars;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (env) {
        for (const auto& v : *env) vars.push_back(const_cast<char*>(v.c_str()));
        vars.push_back(nullptr);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (streams.outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, streams.outputFd, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(
            &actions, STDOUT_FILENO, streams.output.c_str(),
            O_WRONLY | O_CREAT | (streams.appendOutput ? O_APPEND : O_TRUNC), 0600);
    }
    if (streams.errorsWithOutput) {
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, streams.errors.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    pid_t pid = -1;
    if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(),
                       env ? vars.data() : environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// How a started program ended: its exit status, -1 when it was killed or
// could not be waited for.
inline int exitStatusOf(pid_t pid) {
    if (pid <= 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `argv` to its end with its output discarded: its exit status, -1 when
// it did not start or was killed.
inline int runQuietly(const std::vector<std::string>& argv) {
    return exitStatusOf(spawnProgram(argv));
}

}  // namespace pontil::test

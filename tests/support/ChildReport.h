#pragma once
// What `body` answers when run in a forked child of the test: its text, or
// "died" when the child did not finish (an alarm ends it after 20 s, so a
// read that hangs or runs away fails the test instead of holding it). The
// child may change what only a process may (its environment, its user)
// without touching the test's own.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace pontil::test {

inline std::string reportFromChild(const std::function<std::string()>& body) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return "no pipe";
    pid_t child = ::fork();
    if (child < 0) return "no child";
    if (child == 0) {
        ::close(out[0]);
        ::alarm(20);
        // Nothing may unwind into the test program's copy in this child.
        std::string text;
        try {
            text = body();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(::write(out[1], text.data(), text.size()) == ssize_t(text.size()) ? 0 : 1);
    }
    ::close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, size_t(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "died";
}

}  // namespace pontil::test

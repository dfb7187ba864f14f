#include "Pontil/platform/linux/XdgWorkspace.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace pontil {

bool XdgWorkspace::open(const std::string& url) {
    // "--" is not understood by xdg-open; an address never starts with "-"
    // once its scheme was checked, so it cannot pass for an option.
    if (url.empty() || url.front() == '-') return false;
    std::string program = opener_, argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    // The opener may wait for the browser; reap it off the main thread.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace pontil

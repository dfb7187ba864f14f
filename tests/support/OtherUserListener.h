#pragma once
// A TCP listener on 127.0.0.1 owned by another user: python3 started under
// `setpriv` as nobody (65534), listening on a port the kernel picks. Needs
// root and setpriv; `ready()` says whether it came up, `why()` why not.
// Connections it accepts stay unanswered until it ends (with the object).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern char** environ;

namespace pontil::test {

class OtherUserListener {
  public:
    static constexpr uid_t kUid = 65534;

    OtherUserListener() {
        if (::geteuid() != 0) {
            why_ = "not root, so no listener of another user";
            return;
        }
        if (::access("/usr/bin/setpriv", X_OK) != 0) {
            why_ = "setpriv (util-linux) is not installed";
            return;
        }
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        static const char* script =
            "import socket,sys,time\n"
            "s=socket.socket()\n"
            "s.bind(('127.0.0.1',0))\n"
            "s.listen(16)\n"
            "print(s.getsockname()[1],flush=True)\n"
            "held=[]\n"
            "while True:\n"
            "    c,_=s.accept()\n"
            "    held.append(c)\n";
        const char* argv[] = {"/usr/bin/setpriv",
                              "--reuid=65534",
                              "--regid=65534",
                              "--clear-groups",
                              "/usr/bin/python3",
                              "-c",
                              script,
                              nullptr};
        int spawned =
            posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            pid_ = -1;
            why_ = "could not start setpriv";
            return;
        }
        std::string line;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        ::close(out[0]);
        port_ = uint16_t(std::atoi(line.c_str()));
        if (port_ == 0) why_ = "the listener under setpriv did not start";
    }
    ~OtherUserListener() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    OtherUserListener(const OtherUserListener&) = delete;
    OtherUserListener& operator=(const OtherUserListener&) = delete;

    bool ready() const { return port_ != 0; }
    const std::string& why() const { return why_; }
    uint16_t port() const { return port_; }

  private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    std::string why_;
};

}  // namespace pontil::test

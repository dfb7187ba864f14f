// pontil-browser-host: the program a browser starts for the companion
// extension. It relays between the browser's native messaging on standard
// input and output and the running application's browser bridge, and asks
// the session bus to start the application when the extension says
// "launch". Arguments and environment are the browser's business, not ours.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <string>

#include "PontilKit/messages/Browser.h"
#include "PontilKit/messages/BrowserEndpoint.h"
#include "PontilKit/messages/BrowserHostRelay.h"

namespace {

// Asks the session bus to start the application by its service file, or to
// find it running. Not awaited: the child is left to the bus client, in a
// session of its own, holding none of the browser's pipes.
void launchApplication() {
    static const std::string service(pontil::Browser::hostName);
    const std::string name = "string:" + service;
    const char* argv[] = {"/usr/bin/dbus-send",
                          "--session",
                          "--type=method_call",
                          "--dest=org.freedesktop.DBus",
                          "/org/freedesktop/DBus",
                          "org.freedesktop.DBus.StartServiceByName",
                          name.c_str(),
                          "uint32:0",
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    posix_spawn(&child, argv[0], &actions, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

int main() {
    ::signal(SIGPIPE, SIG_IGN);
    // Children are never waited for; the system reaps them.
    ::signal(SIGCHLD, SIG_IGN);
    static pontil::BrowserHostRelay relay(STDIN_FILENO, STDOUT_FILENO,
                                          [] { return pontil::BrowserEndpoint::load(); });
    relay.launch = launchApplication;
    relay.run();
    return 0;
}

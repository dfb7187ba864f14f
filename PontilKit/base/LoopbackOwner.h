#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace pontil {

// Who owns a loopback server: a client that hands a secret to whatever
// listens on a loopback port asks first whether the listener belongs to its
// own user, so another local user cannot collect the secret by taking the
// port while our server is down. Read from this network namespace's
// procfs tables (net/tcp, then net/tcp6 for dual-stack listeners); pure
// reads, any thread.

/// uid owning the TCP LISTEN socket on 127.0.0.1:port (procfs net/tcp, then net/tcp6); nullopt
/// when none
std::optional<uid_t> loopbackListenerUid(std::uint16_t port);

/// true when the listener on 127.0.0.1:port belongs to this process's effective uid
bool loopbackListenerIsOurs(std::uint16_t port);

// Who is at the other end of a connection over loopback: a server that only
// its own user's programs may use turns another user's connection away
// before it takes one of the places its own user needs. The other end is
// the socket whose local address is this connection's peer address and
// whose peer is this connection's local address; the kernel is asked for
// that one socket (sock_diag), so a check costs the same however many
// sockets are open, and a server may make it for every connection it
// accepts. Any thread.

/// uid owning the other end of the connected TCP socket `fd`; nullopt when it can't be found (not a
/// local connection, or already gone)
std::optional<uid_t> loopbackPeerUid(int fd);

/// true only when the other end of `fd` was found and belongs to another uid than this process's
/// effective uid
bool loopbackPeerIsAnotherUsers(int fd);

}  // namespace pontil

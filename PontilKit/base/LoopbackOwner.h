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

/// uid owning the TCP LISTEN socket on 127.0.0.1:port (procfs net/tcp, or sock_diag); nullopt when
/// none
std::optional<uid_t> loopbackListenerUid(std::uint16_t port);

/// true when the listener on 127.0.0.1:port belongs to this process's effective uid
bool loopbackListenerIsOurs(std::uint16_t port);

}  // namespace pontil

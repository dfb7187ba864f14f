#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace pontil {

// Who owns a loopback listener. Any local user may bind a port another
// program left, so a client that hands a secret to 127.0.0.1:port first
// asks whether the listener there is its own user's. Reads procfs (the
// caller's network namespace); any thread.

/// uid owning the TCP LISTEN socket on 127.0.0.1:port (procfs net/tcp, or sock_diag); nullopt when
/// none
std::optional<uid_t> loopbackListenerUid(std::uint16_t port);
/// true when the listener on 127.0.0.1:port belongs to this process's effective uid
bool loopbackListenerIsOurs(std::uint16_t port);

}  // namespace pontil

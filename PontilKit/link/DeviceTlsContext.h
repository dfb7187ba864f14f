#pragma once

#include <asio/ssl/context.hpp>
#include <memory>

#include "PontilKit/link/DeviceCertificate.h"

namespace pontil {

// A TLS context that presents this device's certificate as the whole chain
// and insists on a certificate from the peer. Device certificates are
// self-signed, so each connection records what the peer presented
// (PeerCertificateBox) and compares it with the pinned copy after the
// handshake. Throws ProtocolError with the TLS library's error.
std::unique_ptr<asio::ssl::context> makeDeviceTlsContext(asio::ssl::context::method method,
                                                         const DeviceCertificate& certificate);

}  // namespace pontil

#include "PontilKit/link/DeviceTlsContext.h"

#include <openssl/err.h>

#include "PontilKit/base/ProtocolError.h"

namespace pontil {

std::unique_ptr<asio::ssl::context> makeDeviceTlsContext(asio::ssl::context::method method,
                                                         const DeviceCertificate& certificate) {
    try {
        auto context = std::make_unique<asio::ssl::context>(method);
        SSL_CTX* handle = context->native_handle();
        // This device's certificate is the whole chain.
        if (SSL_CTX_use_certificate(handle, certificate.tlsCertificate()) != 1 ||
            SSL_CTX_use_PrivateKey(handle, certificate.tlsPrivateKey()) != 1 ||
            SSL_CTX_check_private_key(handle) != 1) {
            char text[256] = "TLS context cannot be built";
            if (unsigned long code = ERR_get_error()) ERR_error_string_n(code, text, sizeof text);
            ERR_clear_error();
            throw ProtocolError(text);
        }
        // A peer that closes without close_notify ends the stream normally.
        SSL_CTX_set_options(handle, SSL_OP_IGNORE_UNEXPECTED_EOF);
        context->set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert);
        return context;
    } catch (const asio::system_error& e) {
        throw ProtocolError(e.what());
    }
}

}  // namespace pontil

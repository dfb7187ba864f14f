#pragma once

#include <openssl/x509.h>

#include <memory>

namespace pontil {

// Records the certificate a TLS peer presented, in place of chain and host
// name validation: device certificates are self-signed, and what matters (the
// common name and the pinned copy) is checked once the handshake is done.
class PeerCertificateBox {
  public:
    // The verification callback: keeps the first certificate of the
    // presented chain and accepts any non-empty chain.
    bool verify(X509_STORE_CTX* context);

    // The recorded certificate, or null.
    X509* verified() const { return verified_.get(); }

  private:
    struct Free {
        void operator()(X509* x) const { X509_free(x); }
    };
    std::unique_ptr<X509, Free> verified_;
};

}  // namespace pontil

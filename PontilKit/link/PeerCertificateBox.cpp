#include "PontilKit/link/PeerCertificateBox.h"

namespace pontil {

bool PeerCertificateBox::verify(X509_STORE_CTX* context) {
    // The leaf the peer sent; the callback also runs once per chain element
    // and per error, each time with the same leaf.
    X509* leaf = context ? X509_STORE_CTX_get0_cert(context) : nullptr;
    if (!leaf) return false;
    if (!verified_ && X509_up_ref(leaf) == 1) verified_.reset(leaf);
    return true;
}

}  // namespace pontil

#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "PontilKit/ProtocolError.h"
#include "PontilKit/Result.h"

namespace pontil {

// This device's self-signed certificate (subject common name = device id)
// and its RSA private key. Immutable once built, so one object is shared by
// the link, every device and the payload connections.
class DeviceCertificate {
  public:
    // Builds the object from the stored forms: the certificate in DER and
    // the private key as PEM. Throws ProtocolError with the TLS library's
    // error when either cannot be read, and when the key is not the one the
    // certificate was made for (such a pair could never complete a TLS
    // handshake, so the caller makes a new one instead).
    DeviceCertificate(std::vector<uint8_t> certificateDER, std::string privateKeyPEM);

    DeviceCertificate(DeviceCertificate&&) noexcept = default;
    DeviceCertificate& operator=(DeviceCertificate&&) noexcept = default;

    // Makes a new RSA 2048 key and a certificate valid from a day before
    // `now` (seconds since 1970) for 3,650 days. Slow: see
    // generateInBackground.
    static DeviceCertificate generate(std::string_view deviceId, double now);

    using GenerateCompletion =
        std::function<void(Result<std::shared_ptr<const DeviceCertificate>>)>;
    // Runs generate() on the shared worker pool and calls `completion` there
    // with the certificate or the error; the caller hops back to its own
    // queue (runInBackground does both). The calling thread never blocks.
    static void generateInBackground(std::string deviceId, double now,
                                     GenerateCompletion completion);

    // The subject common name of any DER certificate; nothing when the bytes
    // are not a certificate or its subject has no common name.
    static std::optional<std::string> commonName(std::span<const uint8_t> certificateDER);

    const std::vector<uint8_t>& certificateDER() const { return certificateDER_; }
    const std::string& privateKeyPEM() const { return privateKeyPEM_; }
    // The certificate's public key as a DER SubjectPublicKeyInfo.
    const std::vector<uint8_t>& publicKeyDER() const { return publicKeyDER_; }
    std::optional<std::string> deviceId() const { return commonName(certificateDER_); }

    // The TLS library's forms, for configuring TLS contexts.
    X509* tlsCertificate() const { return certificate_.get(); }
    EVP_PKEY* tlsPrivateKey() const { return privateKey_.get(); }

  private:
    struct X509Free {
        void operator()(X509* x) const { X509_free(x); }
    };
    struct KeyFree {
        void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    };

    std::vector<uint8_t> certificateDER_;
    std::string privateKeyPEM_;
    std::vector<uint8_t> publicKeyDER_;
    std::unique_ptr<X509, X509Free> certificate_;
    std::unique_ptr<EVP_PKEY, KeyFree> privateKey_;
};

}  // namespace pontil

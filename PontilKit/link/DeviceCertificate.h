#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/base/Result.h"

// The TLS library's handle types, declared here so that this header pulls in
// none of its headers: X509 and EVP_PKEY name these structs.
struct x509_st;
struct evp_pkey_st;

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
    // `now` for 3,650 days; both ends are rounded to the nearest second.
    // Slow: see generateInBackground.
    static DeviceCertificate generate(std::string_view deviceId,
                                      std::chrono::system_clock::time_point now);

    using GenerateCompletion =
        std::function<void(Result<std::shared_ptr<const DeviceCertificate>>)>;
    // Runs generate() on the shared worker pool and calls `completion` there
    // with the certificate or the error; the caller hops back to its own
    // queue (runInBackground does both). The calling thread never blocks.
    static void generateInBackground(std::string deviceId,
                                     std::chrono::system_clock::time_point now,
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
    x509_st* tlsCertificate() const { return certificate_.get(); }
    evp_pkey_st* tlsPrivateKey() const { return privateKey_.get(); }

  private:
    // Defined with the TLS library's headers, in the source.
    struct X509Free {
        void operator()(x509_st* x) const;
    };
    struct KeyFree {
        void operator()(evp_pkey_st* k) const;
    };

    std::vector<uint8_t> certificateDER_;
    std::string privateKeyPEM_;
    std::vector<uint8_t> publicKeyDER_;
    std::unique_ptr<x509_st, X509Free> certificate_;
    std::unique_ptr<evp_pkey_st, KeyFree> privateKey_;
};

}  // namespace pontil

#include "PontilKit/link/DeviceCertificate.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cmath>
#include <exception>

#include "PontilKit/base/WorkerPool.h"

namespace pontil {

void DeviceCertificate::X509Free::operator()(X509* x) const {
    X509_free(x);
}
void DeviceCertificate::KeyFree::operator()(EVP_PKEY* k) const {
    EVP_PKEY_free(k);
}

namespace {

// The TLS library's own description of the newest queued error, which
// becomes the text of the thrown ProtocolError.
[[noreturn]] void throwTLSError(const char* fallback) {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) throw ProtocolError(fallback);
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    throw ProtocolError(text);
}

template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using KeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Freer<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using X509Ptr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using NamePtr = std::unique_ptr<X509_NAME, Freer<X509_NAME, X509_NAME_free>>;
using BNPtr = std::unique_ptr<BIGNUM, Freer<BIGNUM, BN_free>>;
using IntegerPtr = std::unique_ptr<ASN1_INTEGER, Freer<ASN1_INTEGER, ASN1_INTEGER_free>>;
using EncoderPtr =
    std::unique_ptr<OSSL_ENCODER_CTX, Freer<OSSL_ENCODER_CTX, OSSL_ENCODER_CTX_free>>;

X509* parseDER(std::span<const uint8_t> der) {
    if (der.empty() || der.size() > size_t(INT32_MAX)) return nullptr;
    const unsigned char* p = der.data();
    return d2i_X509(nullptr, &p, long(der.size()));
}

// Never prompts for a passphrase: an encrypted key simply fails to load.
int noPassphrase(char*, int, int, void*) {
    return -1;
}

KeyPtr newRSAKey() {
    KeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    BNPtr exponent(BN_new());
    KeyPtr key;
    EVP_PKEY* raw = nullptr;
    if (!ctx || !exponent || BN_set_word(exponent.get(), 65537) != 1 ||
        EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 2048) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) != 1 ||
        EVP_PKEY_generate(ctx.get(), &raw) != 1)
        throwTLSError("key generation failed");
    key.reset(raw);
    return key;
}

// 20 random bytes drawn 8 at a time, leading zeros dropped; read as an
// unsigned number, so the INTEGER is positive (a zero byte goes in front when
// the high bit is set).
IntegerPtr newSerial() {
    for (;;) {
        std::vector<uint8_t> bytes;
        while (bytes.size() < 20) {
            uint8_t chunk[8];
            if (RAND_bytes(chunk, sizeof chunk) != 1) throwTLSError("no random source");
            bytes.insert(bytes.end(), chunk, chunk + 8);
        }
        bytes.resize(20);
        BNPtr number(BN_bin2bn(bytes.data(), int(bytes.size()), nullptr));
        if (!number) throwTLSError("serial number failed");
        if (BN_is_zero(number.get())) continue;  // a serial must be positive
        IntegerPtr serial(BN_to_ASN1_INTEGER(number.get(), nullptr));
        if (!serial) throwTLSError("serial number failed");
        return serial;
    }
}

NamePtr subjectName(std::string_view deviceId) {
    NamePtr name(X509_NAME_new());
    if (!name) throwTLSError("name failed");
    auto add = [&](int nid, std::string_view value) {
        // loc -1, set 0: a relative distinguished name of its own, appended.
        if (X509_NAME_add_entry_by_NID(name.get(), nid, V_ASN1_UTF8STRING,
                                       reinterpret_cast<const unsigned char*>(value.data()),
                                       int(value.size()), -1, 0) != 1)
            throwTLSError("name failed");
    };
    add(NID_commonName, deviceId);
    add(NID_organizationName, "KDE");
    add(NID_organizationalUnitName, "KDE Connect");
    return name;
}

// PKCS #1 "RSA PRIVATE KEY" PEM; PEM_write_bio_PrivateKey would write PKCS #8.
std::string pkcs1PEM(EVP_PKEY* key) {
    EncoderPtr encoder(
        OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_KEYPAIR, "PEM", "type-specific", nullptr));
    unsigned char* data = nullptr;
    size_t length = 0;
    if (!encoder || OSSL_ENCODER_CTX_get_num_encoders(encoder.get()) == 0 ||
        OSSL_ENCODER_to_data(encoder.get(), &data, &length) != 1)
        throwTLSError("private key encoding failed");
    std::string pem(reinterpret_cast<char*>(data), length);
    OPENSSL_free(data);
    return pem;
}

}  // namespace

DeviceCertificate::DeviceCertificate(std::vector<uint8_t> certificateDER, std::string privateKeyPEM)
    : certificateDER_(std::move(certificateDER)), privateKeyPEM_(std::move(privateKeyPEM)) {
    ERR_clear_error();
    certificate_.reset(parseDER(certificateDER_));
    if (!certificate_) throwTLSError("certificate cannot be read");

    BioPtr bio(BIO_new_mem_buf(privateKeyPEM_.data(), int(privateKeyPEM_.size())));
    if (!bio) throwTLSError("private key cannot be read");
    privateKey_.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr));
    if (!privateKey_) throwTLSError("private key cannot be read");

    EVP_PKEY* publicKey = X509_get0_pubkey(certificate_.get());
    if (!publicKey) throwTLSError("certificate has no readable public key");
    unsigned char* der = nullptr;
    int length = i2d_PUBKEY(publicKey, &der);
    if (length <= 0) throwTLSError("public key cannot be written");
    publicKeyDER_.assign(der, der + length);
    OPENSSL_free(der);

    if (EVP_PKEY_eq(publicKey, privateKey_.get()) != 1) {
        ERR_clear_error();
        throw ProtocolError("private key does not match certificate");
    }
}

DeviceCertificate DeviceCertificate::generate(std::string_view deviceId,
                                              std::chrono::system_clock::time_point now) {
    ERR_clear_error();
    KeyPtr key = newRSAKey();
    NamePtr name = subjectName(deviceId);
    IntegerPtr serial = newSerial();

    X509Ptr certificate(X509_new());
    if (!certificate) throwTLSError("certificate failed");
    X509* x = certificate.get();
    // Validity times are whole seconds, rounded to the nearest.
    double seconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    time_t notBefore = time_t(std::llround(seconds - 86400.0));
    time_t notAfter = time_t(std::llround(seconds + 315360000.0));
    // ASN1_TIME_set writes UTCTime for 1950-2049 and GeneralizedTime else.
    if (X509_set_version(x, X509_VERSION_3) != 1 || X509_set_serialNumber(x, serial.get()) != 1 ||
        X509_set_subject_name(x, name.get()) != 1 || X509_set_issuer_name(x, name.get()) != 1 ||
        !ASN1_TIME_set(X509_getm_notBefore(x), notBefore) ||
        !ASN1_TIME_set(X509_getm_notAfter(x), notAfter) || X509_set_pubkey(x, key.get()) != 1 ||
        X509_sign(x, key.get(), EVP_sha256()) <= 0)
        throwTLSError("certificate failed");

    unsigned char* der = nullptr;
    int length = i2d_X509(x, &der);
    if (length <= 0) throwTLSError("certificate cannot be written");
    std::vector<uint8_t> certificateDER(der, der + length);
    OPENSSL_free(der);
    return DeviceCertificate(std::move(certificateDER), pkcs1PEM(key.get()));
}

void DeviceCertificate::generateInBackground(std::string deviceId,
                                             std::chrono::system_clock::time_point now,
                                             GenerateCompletion completion) {
    WorkerPool::shared().submit(
        [deviceId = std::move(deviceId), now, completion = std::move(completion)] {
            Result<std::shared_ptr<const DeviceCertificate>> made =
                Unexpected(ProtocolError("certificate failed"));
            try {
                made = std::make_shared<const DeviceCertificate>(generate(deviceId, now));
            } catch (const ProtocolError& e) {
                made = Unexpected(e);
            } catch (const std::exception& e) {
                made = Unexpected(ProtocolError(e.what()));
            }
            completion(std::move(made));
        });
}

std::optional<std::string> DeviceCertificate::commonName(std::span<const uint8_t> certificateDER) {
    X509Ptr certificate(parseDER(certificateDER));
    if (!certificate) {
        ERR_clear_error();
        return std::nullopt;
    }
    // Entries are kept in encoding order: distinguished names in order, and
    // the attributes of each in order.
    const X509_NAME* subject = X509_get_subject_name(certificate.get());
    int count = X509_NAME_entry_count(subject);
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, i);
        if (OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)) != NID_commonName) continue;
        unsigned char* utf8 = nullptr;
        int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
        if (length < 0) {
            ERR_clear_error();
            return std::nullopt;
        }
        std::string text(reinterpret_cast<char*>(utf8), size_t(length));
        OPENSSL_free(utf8);
        return text;
    }
    return std::nullopt;
}

}  // namespace pontil

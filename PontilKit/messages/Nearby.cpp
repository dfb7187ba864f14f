#include "PontilKit/messages/Nearby.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <climits>
#include <memory>

#include "PontilKit/base/ProtocolError.h"

namespace pontil {

std::optional<Nearby::Want> Nearby::Want::fromRawValue(std::string_view raw) {
    for (Value v : allCases)
        if (Want(v).rawValue() == raw) return Want(v);
    return std::nullopt;
}

std::string_view Nearby::Want::rawValue() const {
    return v_ == connect ? "connect" : "hotspot";
}

namespace {

// A device id: 32 to 38 ASCII letters, digits or underscores. Anything
// outside ASCII already fails the character rule, so counting bytes counts
// characters.
bool isDeviceId(std::string_view id) {
    if (id.size() < 32 || id.size() > 38) return false;
    for (char c : id) {
        bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

const JSONValue* find(const JSONObject& members, std::string_view key) {
    auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
}

// The queued OpenSSL errors as one text, emptying the queue.
std::string sslErrors(std::string_view fallback) {
    std::string text;
    while (unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!text.empty()) text.append("; ");
        text.append(buf);
    }
    return text.empty() ? std::string(fallback) : text;
}

[[noreturn]] void fail(Nearby::OpenError::Step step, std::string_view fallback) {
    throw Nearby::OpenError(step, sslErrors(fallback));
}

struct Freer {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Freer>;

// Key material wiped when it goes out of scope.
struct SecretBytes {
    std::vector<uint8_t> bytes;
    ~SecretBytes() {
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    }
};

size_t wrappedKeyLength(std::span<const uint8_t> sealed) {
    if (sealed.size() < 3) throw ProtocolError("answer too short");
    size_t n = (size_t{sealed[0]} << 8) | sealed[1];
    if (sealed.size() < n + 30) throw ProtocolError("answer too short");
    return n;
}

// A PEM key never asks for a passphrase: an encrypted key simply fails.
int noPassphrase(char*, int, int, void*) {
    return -1;
}

}  // namespace

std::vector<uint8_t> Nearby::Request::bytes() const {
    auto text = JSONValue(JSONObject{{"id", deviceId}, {"want", want.rawValue()}}).encoded();
    if (!text) return {};
    return std::vector<uint8_t>(text->begin(), text->end());
}

std::optional<Nearby::Request> Nearby::Request::fromBytes(std::span<const uint8_t> bytes) {
    auto value = JSONValue::decode(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const JSONObject* members = value ? value->asObject() : nullptr;
    if (!members) return std::nullopt;
    const JSONValue* id = find(*members, "id");
    if (!id || !id->asString() || !isDeviceId(*id->asString())) return std::nullopt;
    const JSONValue* want = find(*members, "want");
    auto w = want && want->asString() ? Want::fromRawValue(*want->asString()) : std::nullopt;
    if (!w) return std::nullopt;
    return Request{*id->asString(), *w};
}

std::optional<Nearby::Answer> Nearby::Answer::fromJSON(const JSONObject& members) {
    const JSONValue* id = find(members, "i");
    if (!id || !id->asString()) return std::nullopt;
    const JSONValue* port = find(members, "p");
    auto p = port ? port->intValue() : std::nullopt;
    if (!p || *p < 1 || *p > 65535) return std::nullopt;
    Answer a;
    a.deviceId = *id->asString();
    if (const JSONValue* list = find(members, "a"); list && list->asArray())
        for (const auto& item : *list->asArray())
            if (const std::string* s = item.asString()) a.addresses.push_back(*s);
    a.port = static_cast<uint16_t>(*p);
    return a;
}

Nearby::Answer Nearby::open(std::span<const uint8_t> sealed, std::string_view privateKeyPEM) {
    wrappedKeyLength(sealed);
    ERR_clear_error();
    Owned<BIO> bio(BIO_new_mem_buf(privateKeyPEM.data(), static_cast<int>(privateKeyPEM.size())));
    if (!bio) fail(OpenError::Step::key, "cannot read the private key");
    Owned<EVP_PKEY> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr));
    if (!key) fail(OpenError::Step::key, "cannot read the private key");
    return open(sealed, key.get());
}

Nearby::Answer Nearby::open(std::span<const uint8_t> sealed, EVP_PKEY* privateKey) {
    using Step = OpenError::Step;
    size_t n = wrappedKeyLength(sealed);
    ERR_clear_error();
    if (!privateKey) throw OpenError(Step::key, "no private key");

    // Unwrap the AES key: RSAES-OAEP, SHA-256 as hash and in MGF1, empty label.
    Owned<EVP_PKEY_CTX> pctx(EVP_PKEY_CTX_new(privateKey, nullptr));
    if (!pctx || EVP_PKEY_decrypt_init(pctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(pctx.get(), EVP_sha256()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(pctx.get(), EVP_sha256()) <= 0)
        fail(Step::unwrap, "cannot unwrap the answer key");
    const uint8_t* wrapped = sealed.data() + 2;
    size_t keyLength = 0;
    if (EVP_PKEY_decrypt(pctx.get(), nullptr, &keyLength, wrapped, n) <= 0)
        fail(Step::unwrap, "cannot unwrap the answer key");
    SecretBytes aesKey;
    aesKey.bytes.resize(keyLength);
    if (EVP_PKEY_decrypt(pctx.get(), aesKey.bytes.data(), &keyLength, wrapped, n) <= 0)
        fail(Step::unwrap, "cannot unwrap the answer key");
    aesKey.bytes.resize(keyLength);

    const EVP_CIPHER* cipher = nullptr;
    switch (keyLength) {
        case 16:
            cipher = EVP_aes_128_gcm();
            break;
        case 24:
            cipher = EVP_aes_192_gcm();
            break;
        case 32:
            cipher = EVP_aes_256_gcm();
            break;
        default:
            throw OpenError(Step::decrypt, "AES key of " + std::to_string(keyLength) + " bytes");
    }

    const uint8_t* nonce = wrapped + n;
    const uint8_t* ciphertext = nonce + 12;
    size_t ciphertextLength = sealed.size() - n - 30;
    if (ciphertextLength > static_cast<size_t>(INT_MAX) - 16)
        throw OpenError(Step::decrypt, "answer too long to open");
    const uint8_t* tag = sealed.data() + sealed.size() - 16;

    Owned<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
    SecretBytes plain;
    plain.bytes.resize(ciphertextLength + 16);
    int written = 0;
    int finalWritten = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, aesKey.bytes.data(), nonce) != 1 ||
        (ciphertextLength > 0 &&
         EVP_DecryptUpdate(ctx.get(), plain.bytes.data(), &written, ciphertext,
                           static_cast<int>(ciphertextLength)) != 1) ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, const_cast<uint8_t*>(tag)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), plain.bytes.data() + written, &finalWritten) != 1)
        fail(Step::decrypt, "the answer does not authenticate");
    plain.bytes.resize(static_cast<size_t>(written + finalWritten));

    auto value = JSONValue::decode(
        std::string_view(reinterpret_cast<const char*>(plain.bytes.data()), plain.bytes.size()));
    if (!value || !value->asObject())
        throw OpenError(Step::decode, "the answer is not a JSON object");
    auto result = Answer::fromJSON(*value->asObject());
    if (!result) throw ProtocolError("answer is not valid");
    return *result;
}

}  // namespace pontil

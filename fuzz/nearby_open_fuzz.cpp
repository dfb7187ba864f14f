// Opens arbitrary sealed answers, and arbitrary plaintexts sealed properly,
// with a fixed key; anything but a clean answer or a reported failure is a bug.
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cstdlib>

#include "PontilKit/base/ProtocolError.h"
#include "PontilKit/messages/Nearby.h"

using namespace pontil;

namespace {

EVP_PKEY* key() {
    static EVP_PKEY* k = EVP_RSA_gen(2048);
    return k;
}

// Seals `plain` as a phone would, so the fuzzer reaches the plaintext reader.
std::vector<uint8_t> seal(std::span<const uint8_t> plain) {
    uint8_t aes[32], nonce[12], tag[16];
    RAND_bytes(aes, sizeof aes);
    RAND_bytes(nonce, sizeof nonce);
    EVP_PKEY_CTX* p = EVP_PKEY_CTX_new(key(), nullptr);
    size_t n = 0;
    EVP_PKEY_encrypt_init(p);
    EVP_PKEY_CTX_set_rsa_padding(p, RSA_PKCS1_OAEP_PADDING);
    EVP_PKEY_CTX_set_rsa_oaep_md(p, EVP_sha256());
    EVP_PKEY_CTX_set_rsa_mgf1_md(p, EVP_sha256());
    EVP_PKEY_encrypt(p, nullptr, &n, aes, sizeof aes);
    std::vector<uint8_t> out(2 + n);
    EVP_PKEY_encrypt(p, out.data() + 2, &n, aes, sizeof aes);
    EVP_PKEY_CTX_free(p);
    out.resize(2 + n);
    out[0] = uint8_t(n >> 8);
    out[1] = uint8_t(n);
    out.insert(out.end(), nonce, nonce + 12);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, aes, nonce);
    std::vector<uint8_t> body(plain.size() + 16);
    int len = 0, fin = 0;
    if (!plain.empty()) EVP_EncryptUpdate(c, body.data(), &len, plain.data(), int(plain.size()));
    EVP_EncryptFinal_ex(c, body.data() + len, &fin);
    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag);
    EVP_CIPHER_CTX_free(c);
    out.insert(out.end(), body.begin(), body.begin() + len + fin);
    out.insert(out.end(), tag, tag + 16);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::span<const uint8_t> rest(data + 1, size - 1);
    try {
        switch (data[0] % 3) {
            case 0:
                Nearby::open(rest, key());
                break;
            case 1: {
                auto answer = Nearby::open(seal(rest), key());
                if (answer.port == 0) abort();
                break;
            }
            case 2: {
                std::string_view pem(reinterpret_cast<const char*>(rest.data()), rest.size());
                Nearby::open(seal({}), pem);
                break;
            }
        }
    } catch (const ProtocolError&) {
    } catch (const Nearby::OpenError& e) {
        // A proper seal always unwraps and authenticates.
        if (data[0] % 3 == 1 && e.step != Nearby::OpenError::Step::decode) abort();
    }
    Nearby::Request::fromBytes(rest);
    return 0;
}

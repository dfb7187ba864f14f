#include "PontilKit/link/VerificationKey.h"

#include <openssl/evp.h>

#include <algorithm>

#include "PontilKit/base/ProtocolError.h"

namespace pontil {

std::string VerificationKey::compute(std::span<const uint8_t> a, std::span<const uint8_t> b,
                                     int64_t timestamp) {
    bool aSmaller = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    std::span<const uint8_t> first = aSmaller ? b : a;
    std::span<const uint8_t> second = aSmaller ? a : b;
    std::string digits = std::to_string(timestamp);

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
              EVP_DigestUpdate(ctx, first.data(), first.size()) == 1 &&
              EVP_DigestUpdate(ctx, second.data(), second.size()) == 1 &&
              EVP_DigestUpdate(ctx, digits.data(), digits.size()) == 1 &&
              EVP_DigestFinal_ex(ctx, digest, &length) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok || length < 4) throw ProtocolError("SHA-256 is unavailable");

    static constexpr char hex[] = "0123456789ABCDEF";
    std::string code;
    for (int i = 0; i < 4; ++i) {
        code += hex[digest[i] >> 4];
        code += hex[digest[i] & 15];
    }
    return code;
}

}  // namespace pontil

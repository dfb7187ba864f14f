#include "Pontil/share/PhoneDriveToken.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdint>
#include <cstdio>

#include "PontilKit/base/ProtocolError.h"

namespace pontil {

std::string PhoneDriveToken::make() {
    std::string token;
    for (int i = 0; i < 4; ++i) {
        uint64_t random = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&random), sizeof random) != 1)
            throw ProtocolError("no secure random bytes");
        char part[9];
        std::snprintf(part, sizeof part, "%08x", unsigned(uint32_t(random)));
        token += part;
    }
    return token;
}

bool PhoneDriveToken::matches(std::string_view expected, std::string_view given) {
    // The length is no secret: every token has 32 digits.
    if (expected.size() != given.size()) return false;
    return CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

}  // namespace pontil

#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pontil {

// The eight-character code both screens show while the user confirms a
// pairing: derived from both public keys and the request's timestamp.
namespace VerificationKey {

// The larger key (byte-wise) is hashed first, so the argument order does not
// matter. Always 8 characters of 0-9 and A-F.
std::string compute(std::span<const uint8_t> a, std::span<const uint8_t> b, int64_t timestamp);

}  // namespace VerificationKey

}  // namespace pontil

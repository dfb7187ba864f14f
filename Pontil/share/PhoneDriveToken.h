#pragma once

#include <string>
#include <string_view>

namespace pontil {

// The per-launch secret every drive-bridge request carries. Never log it.
// Stateless; any thread.
namespace PhoneDriveToken {

// 32 lower-case hexadecimal digits from the system's secure generator.
// Throws ProtocolError when the generator fails.
std::string make();

// Exact, case-sensitive equality whose time does not depend on where the
// two first differ.
bool matches(std::string_view expected, std::string_view given);

}  // namespace PhoneDriveToken

}  // namespace pontil

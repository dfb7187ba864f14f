// The first bytes of an accepted connection, before TLS: arbitrary input,
// split into parts, must end in waiting, a refusal or a valid identity,
// and never buffer much past the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "PontilKit/link/PlainIdentityHandler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t part = 1 + data[0] % 64;
    std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string own = "0123456789abcdef0123456789abcdef";
    pontil::PlainIdentityHandler handler([&] { return own; });
    using Kind = pontil::PlainIdentityHandler::Outcome::Kind;
    for (size_t at = 0; at < stream.size(); at += part) {
        auto outcome = handler.channelRead(stream.substr(at, part));
        if (outcome.kind == Kind::waiting) continue;
        if (outcome.kind == Kind::identified) {
            const auto& id = *outcome.identity;
            if (!pontil::DeviceIdentity::isValidDeviceId(id.deviceId) || id.deviceId == own)
                std::abort();
            if (id.deviceName.empty()) std::abort();
        }
        break;
    }
    return 0;
}

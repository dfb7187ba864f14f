#include "PontilKit/messages/NativeMessaging.h"

#include <cstdint>

namespace pontil {

std::string NativeMessaging::frame(std::string_view message) {
    auto length = uint32_t(message.size());
    std::string out;
    out.reserve(4 + message.size());
    for (int shift = 0; shift < 32; shift += 8) out.push_back(char((length >> shift) & 0xff));
    out.append(message);
    return out;
}

}  // namespace pontil

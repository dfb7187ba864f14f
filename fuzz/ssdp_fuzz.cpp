// SSDP answers arrive from anyone on the network.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "PontilKit/tv/Ssdp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view datagram(reinterpret_cast<const char*>(data), size);
    if (auto reply = pontil::Ssdp::parse(datagram)) {
        if (reply->location.rfind("http", 0) != 0) __builtin_trap();
        (void)reply->comesFrom("10.0.0.5");
    }
    return 0;
}

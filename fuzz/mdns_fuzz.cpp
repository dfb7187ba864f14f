// mDNS answers arrive from anyone on the network.
#include <cstddef>
#include <cstdint>
#include <span>

#include "PontilKit/tv/Mdns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pontil;
    auto records = Mdns::parse(std::span<const uint8_t>(data, size));
    for (const auto& record : records) {
        bool kept = record.type == Mdns::a || record.type == Mdns::ptr ||
                    record.type == Mdns::txt || record.type == Mdns::srv;
        if (!kept) __builtin_trap();
    }
    constexpr std::string_view sender = "192.168.1.99";
    for (const auto& tv : Mdns::castTvs(records, sender)) {
        if (!tv.cast || tv.id.rfind("cast:", 0) != 0 || !tv.avTransportUrl.empty())
            __builtin_trap();
        // Only a unicast A record may replace the sender as the host.
        const auto& host = tv.cast->host;
        if (host != sender && (host.rfind("127.", 0) == 0 || host.rfind("0.", 0) == 0 ||
                               host.rfind("224.", 0) == 0 || host == "255.255.255.255")) {
            __builtin_trap();
        }
    }
    return 0;
}

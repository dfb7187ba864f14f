// Parses arbitrary bytes as a packet line; whatever parses must serialize to
// one line that parses and serializes again to the same line.
#include <cstdlib>
#include <string_view>

#include "PontilKit/base/NetworkPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using pontil::NetworkPacket;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    NetworkPacket packet;
    try {
        packet = NetworkPacket::parse(text);
    } catch (const pontil::ProtocolError&) {
        return 0;
    }
    (void)packet.payloadPort();
    (void)packet.stringList("features");
    std::string line;
    try {
        line = packet.serialize();
    } catch (const pontil::ProtocolError&) {
        return 0;
    }
    if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1) std::abort();
    if (NetworkPacket::parse(line).serialize() != line) std::abort();
    return 0;
}

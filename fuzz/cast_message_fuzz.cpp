// Cast messages arrive from whatever answers on the receiver's port.
#include <cstddef>
#include <cstdint>
#include <span>

#include "PontilKit/tv/CastMessage.h"
#include "PontilKit/tv/GoogleCast.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pontil;
    auto message = CastMessage::decode(std::span<const uint8_t>(data, size));
    if (!message) return 0;
    // Whatever decodes is valid UTF-8 text and survives a round trip.
    if (CastMessage::decode(message->encode()) != message) __builtin_trap();
    auto body = GoogleCast::parse(message->payload);
    if (!body) return 0;
    (void)GoogleCast::type(*body);
    (void)GoogleCast::requestId(*body);
    (void)GoogleCast::mediaApp(*body);
    (void)GoogleCast::volume(*body);
    if (auto media = GoogleCast::media(*body)) {
        if (media->position && media->position->duration < 0) __builtin_trap();
    }
    (void)GoogleCast::encode(*body);
    return 0;
}

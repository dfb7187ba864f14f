#include "PontilKit/tv/CastState.h"

#include <string>

#include "PontilKit/base/TextTools.h"

namespace pontil {

std::optional<CastState> CastState::fromWire(std::optional<std::string_view> transportState) {
    if (!transportState) return std::nullopt;
    auto state = text::asciiUppercased(text::trimWhitespace(*transportState));
    if (state == "PLAYING") return CastState(playing);
    if (state == "PAUSED_PLAYBACK" || state == "PAUSED_RECORDING") return CastState(paused);
    if (state == "STOPPED" || state == "NO_MEDIA_PRESENT") return CastState(stopped);
    if (state == "TRANSITIONING") return CastState(loading);
    return std::nullopt;
}

}  // namespace pontil

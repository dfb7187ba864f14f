#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Pontil/screen/PixelSize.h"
#include "Pontil/screen/ScreenPhase.h"
#include "PontilKit/base/NetworkPacket.h"
#include "PontilKit/base/Published.h"

namespace pontil {

// Mirroring a phone's screen.
// Stand-in until its feature lands: its operations do nothing.
class ScreenMirror {
  public:
    virtual ~ScreenMirror() = default;
    // Sends to a device (id, packet); whether sent.
    std::function<bool(const std::string&, const NetworkPacket&)> send;
    // The phone's video size.
    Published<PixelSize> videoSize;
    // A phone's stream started: adopts the device and goes live.
    virtual void started(const std::string& id, const std::string& /*name*/) {
        deviceId = id;
        phase = ScreenPhase::live;
    }
    // The user asked to mirror a phone: asks it to start streaming.
    virtual void begin(const std::string& /*id*/, const std::string& /*name*/) {}
    std::optional<std::string> deviceId;
    Published<ScreenPhase> phase{ScreenPhase::idle};
};

}  // namespace pontil
